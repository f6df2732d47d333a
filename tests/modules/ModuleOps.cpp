#include "modules/ModuleOps.h"

#include <stdexcept>

#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Modules/TimerModule.h"

namespace ChipTest {

namespace {

// Integers in decimal or with a 0x prefix; doubles as written.
int I(const std::vector<std::string>& args, std::size_t i)
{
    return std::stoi(args.at(i), nullptr, 0);
}
double D(const std::vector<std::string>& args, std::size_t i)
{
    return std::stod(args.at(i));
}

PILFunc SynthOperation(MedusanAnalogSynthModule& synth, const std::string& op, const std::vector<std::string>& a,
                       std::string& note)
{
    if (op == "SetLoFrequency") {
        bool above = true;
        PILFunc il = synth.SetLoFrequency(D(a, 0), &above, false);
        note = std::string("pll1AboveLo ") + (above ? "true" : "false") + "\n";
        return il;
    }
    if (op == "ExtSetPllRegisters")
        return synth.ExtSetPllRegisters(I(a, 0), I(a, 1), I(a, 2), I(a, 3), I(a, 4), I(a, 5), I(a, 6), I(a, 7));
    if (op == "ExtSetLogenParameters")
        return synth.ExtSetLogenParameters(I(a, 0), I(a, 1), I(a, 2), I(a, 3), I(a, 4), I(a, 5));
    if (op == "ExtSetRFBand")
        return synth.ExtSetRFBand(I(a, 0), I(a, 1));
    if (op == "ExtSetLDOVoltage")
        return synth.ExtSetLDOVoltage(I(a, 0), I(a, 1), I(a, 2), I(a, 3));
    if (op == "ExtPllAcquiringLock")
        return synth.ExtPllAcquiringLock(I(a, 0), I(a, 1), I(a, 2), I(a, 3));
    if (op == "SetDC_I")
        return synth.SetDC_I(I(a, 0), I(a, 1));
    if (op == "SetDC_Q")
        return synth.SetDC_Q(I(a, 0), I(a, 1));
    if (op == "SetFreqTable") {
        synth.SetFreqTable(I(a, 0), D(a, 1), I(a, 2));
        return PILFunc();
    }
    if (op == "SetDCIandDCQregisters")
        return synth.SetDCIandDCQregisters(D(a, 0));
    if (op == "SetIqValues")
        return synth.SetIqValues(D(a, 0));
    if (op == "Sub_TestOkToSkipRecalibration")
        return synth.Sub_TestOkToSkipRecalibration();
    if (op == "Func_checkRobustLockDet")
        return synth.Func_checkRobustLockDet();
    if (op == "Sub_CalibDone_Set_by_CapReg")
        return synth.Sub_CalibDone_Set_by_CapReg();
    if (op == "IsLocked") {
        ILParamShort status;
        return synth.IsLocked(status);
    }
    throw std::runtime_error("unknown operation " + op);
}

}  // namespace

PILFunc CallOperation(IHWModule& module, const std::string& operation, const std::vector<std::string>& args,
                      std::string& note)
{
    if (operation == "Initialize")
        return module.Initialize();
    if (auto* chip = dynamic_cast<MedusanModule*>(&module)) {
        if (operation == "InitializeParametersFromMedusanInitTable")
            return chip->InitializeParametersFromMedusanInitTable();
    }
    if (auto* synth = dynamic_cast<MedusanAnalogSynthModule*>(&module)) {
        if (operation == "InitializeParametersFromMedusanInitTable")
            return synth->InitializeParametersFromMedusanInitTable();
        return SynthOperation(*synth, operation, args, note);
    }
    if (auto* timer = dynamic_cast<TimerModule*>(&module)) {
        if (operation == "RestartMainClk")
            return timer->RestartMainClk();
        if (operation == "SetTimer" && args.size() == 1)
            return timer->SetTimer(std::stoll(args[0], nullptr, 0));
        if (operation == "SetTimer")  // time, unit as its power of ten, clock in MHz
            return timer->SetTimer(I(args, 0), static_cast<Korvat::Utils::TimeUnit>(I(args, 1)), D(args, 2));
        if (operation == "Wait")
            return timer->Wait();
    }
    throw std::runtime_error("unknown operation " + operation + " of " + module.GetAppID());
}

}  // namespace ChipTest
