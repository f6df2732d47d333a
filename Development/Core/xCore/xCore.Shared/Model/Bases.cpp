/*
 * Holds the shared base behaviour of commands and hardware modules. Both constructors parse their
 * Params text into a Parameters object. A sequencer command finds its per-sweep token in a Context
 * under its command key and creates one the first time. Module address accessors require a Medusan
 * address. The build-sweep hooks call every module and then every command of a model.
 */
#include <atomic>

#include "Core/xCore/xCore.Shared/Model/BuildSweepHooks.h"
#include "Core/xCore/xCore.Shared/Model/HWAddressFactory.h"
#include "Core/xCore/xCore.Shared/Model/IHWModule.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Model/ISequencerCommand.h"
#include "Core/xCore/xCore.Shared/Model/MedusanHWAddress.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList NO_TOKEN = 0xE003D;
constexpr ErrorsList MEDUSAN_FORMAT = 0x80006;

// One process-wide counter, so each command built gets a distinct key from 0 upward, even when
// built on several threads.
int32_t NextCommandKey()
{
    static std::atomic<int32_t> next{0};
    return next++;
}

}  // namespace

// The prefix gets a trailing "_", so "RX" becomes "RX_" and an empty prefix becomes "_".
ICommand::ICommand(CommandInfo& info)
    : parameters_(std::make_unique<Parameters>(ParametersDeserializer::DeserializeParameters(info.Params))),
      chipPrefix_(info.chipPrefix + "_"), key_(NextCommandKey())
{
}

ICommand::~ICommand() = default;

CommandToken* ISequencerCommand::CreateToken()
{
    RAISE_XEXCEPTION(1, NO_TOKEN, 0, "");
}

CommandToken* ISequencerCommand::GetCommandToken(Context& context)
{
    bool found = false;
    // The found flag, not the pointer, decides, so a null token stored by an earlier call is
    // returned rather than created again.
    if (CommandToken* token = context.TryGetToken(GetCommandKey(), found); found)
        return token;
    CommandToken* token = CreateToken();
    context.AddToken(GetCommandKey(), token);
    return token;
}

CommandToken* Context::TryGetToken(int32_t key, bool& found) const
{
    auto it = tokens_.find(key);
    found = it != tokens_.end();
    return found ? it->second.get() : nullptr;
}

void Context::AddToken(int32_t key, CommandToken* token)
{
    // reset deletes any token already held under the key.
    tokens_[key].reset(token);
}

IHWModule::IHWModule(HWModuleInfo& info)
    : address_(HWAddressFactory::GenerateHWAddress(info.HWAddress)),
      parameters_(std::make_unique<Parameters>(ParametersDeserializer::DeserializeParameters(info.Params))),
      info_(info)
{
}

IHWModule::~IHWModule() = default;

namespace {

// An address of any other kind raises, naming the address type.
const MedusanHWAddress& ChipAddress(const HWAddress& address)
{
    const auto* chip = dynamic_cast<const MedusanHWAddress*>(&address);
    if (!chip)
        RAISE_XEXCEPTION(1, MEDUSAN_FORMAT, 0, address.GetHWAddressType());
    return *chip;
}

template <typename Hook>
void ForEachPart(IInstrumentModel* model, Hook hook)
{
    for (IHWModule* module : model->GetAllHWModules()) hook(*module);
    for (ICommand* command : model->GetAllCommands()) hook(*command);
}

}  // namespace

std::string IHWModule::GetMedusanUID() const
{
    return ChipAddress(*address_).GetMedusanUID();
}

std::string IHWModule::GetDeviceUID() const
{
    return ChipAddress(*address_).GetDeviceUID();
}

void OnBuildSweepBegin(IInstrumentModel* model)
{
    ForEachPart(model, [](auto& part) { part.OnBuildSweepBegin(); });
}

void OnBuildSweepEnd(IInstrumentModel* model)
{
    ForEachPart(model, [](auto& part) { part.OnBuildSweepEnd(); });
}
