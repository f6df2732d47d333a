#pragma once

#include <memory>
#include <string>

#include "Core/xCore/xCore.Shared/Model/HWAddress.h"
#include "Core/xCore/xCore.Shared/Model/HWModuleInfo.h"
#include "Core/xCore/xCore.Shared/Model/Parameters.h"
#include "Libraries/sequencer_compiler/ILFunction.h"

class IInstrumentModel;
class IConnectedInstrument;

// Base of every hardware module: its row, its parsed hardware address and
// its parsed "Params".
class IHWModule {
public:
    // Keeps the row; address and parameter errors propagate.
    explicit IHWModule(HWModuleInfo& info);
    IHWModule(const IHWModule&) = delete;
    IHWModule& operator=(const IHWModule&) = delete;

    virtual PILFunc Initialize() = 0;
    virtual void OnBuildSweepBegin() {}
    virtual void OnBuildSweepEnd() {}
    virtual ~IHWModule();
    virtual void AcquireModelResources(IInstrumentModel& model) = 0;
    virtual void AcquireDeviceResources(IConnectedInstrument&) {}

    const std::string& GetHWModuleClassName() const { return info_.Class; }
    const std::string& GetAppID() const { return info_.AppID; }
    // Only for a module on a chip address ("Medusan"); others raise 0x80006.
    std::string GetMedusanUID() const;
    std::string GetDeviceUID() const;

protected:
    std::unique_ptr<HWAddress> address_;
    std::unique_ptr<Parameters> parameters_;
    HWModuleInfo info_;
};
