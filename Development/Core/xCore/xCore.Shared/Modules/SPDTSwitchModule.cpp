/*
 * Drives a two-way RF switch through one GPIO pin of another module, emitting IL rather than
 * acting at once. AcquireModelResources must run first: it binds the GPIO module and reads the
 * pin, the settling time and the digital PLL clock. Before that, Initialize and Select fail with a
 * missing-resources error.
 */
#include "Core/xCore/xCore.Shared/Modules/SPDTSwitchModule.h"

#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Core/xCore/xCore.Shared/Modules/IGpioModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Modules/ModuleLookup.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList ROUTE_NOT_0_OR_1 = 0xE0030;
constexpr ErrorsList NOT_SUPPORTED = 0xD0009;
constexpr const char* kGpioAppId = "MeduGpioHWModule";

}  // namespace

SPDTSwitchModule::SPDTSwitchModule(HWModuleInfo& info) : ISwitchModule(info) {}

SPDTSwitchModule::~SPDTSwitchModule() = default;

std::unique_ptr<IHWModule> SPDTSwitchModule::BuildSPDTSwitchModule(HWModuleInfo& info)
{
    return std::make_unique<SPDTSwitchModule>(info);
}

void SPDTSwitchModule::AcquireModelResources(IInstrumentModel& model)
{
    GeneralParametersTable general(model.GetInstrumentID(), "");
    clockMHz = general.GetValueAsInt("DigitalPllCloclInMhz");
    gpioModule = &ModuleOfClass<IGpioModule>(model, kGpioAppId, "GPIO module");
    switchGpio = parameters_->GetValueAsInt("SwitchGpio");
    // A Params row without SwitchDelayUs keeps the default of 100 microseconds.
    switchDelayUs = parameters_->Contains("SwitchDelayUs") ? parameters_->GetValueAsInt("SwitchDelayUs") : 100;
}

IGpioModule& SPDTSwitchModule::Gpio(const char* function, int line) const
{
    if (gpioModule == nullptr)
        RaiseModelResourcesMissing(GetAppID(), function, line);
    return *gpioModule;
}

PILFunc SPDTSwitchModule::Initialize()
{
    IGpioModule& gpio = Gpio(__func__, __LINE__);
    PILFunc il(new ILFunction(__FILE__, "virtual PILFunc SPDTSwitchModule::Initialize()", __LINE__, "ANY"));
    il->Add(gpio.SetGpioDirection(GPIO_DIRECTION_OUTPUT, switchGpio));
    il->Add(gpio.SetGpioValue(false, switchGpio));
    return il;
}

PILFunc SPDTSwitchModule::Select(int route)
{
    // The unsigned cast turns any negative route into a huge value, so one comparison rejects
    // everything but 0 and 1.
    if (static_cast<unsigned>(route) > 1)
        RAISE_XEXCEPTION(1, ROUTE_NOT_0_OR_1, 0, "");
    IGpioModule& gpio = Gpio(__func__, __LINE__);
    PILFunc il(new ILFunction(__FILE__, "virtual PILFunc SPDTSwitchModule::Select(int)", __LINE__, "ANY"));
    // Route 1 drives the pin high and route 0 drives it low. For the wait that follows, 100
    // microseconds at a 200 MHz clock gives 100 × 100 = 10000 cycles. An odd clock loses its half
    // in the integer division, and a delay of 0 emits no wait.
    il->Add(gpio.SetGpioValue(route == 1, switchGpio));
    // The sequencer counts at half the digital PLL clock.
    if (switchDelayUs != 0)
        il->Wait(static_cast<uint32_t>(switchDelayUs * (clockMHz / 2)));
    return il;
}

PILFunc SPDTSwitchModule::SetRoute(int, int)
{
    RAISE_XEXCEPTION(1, NOT_SUPPORTED, 0, "");
}
