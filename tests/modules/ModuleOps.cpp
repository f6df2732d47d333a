/*
 * Turns a text operation name and word arguments into a call on a built module and returns the
 * call's IL. Operations that only set state, or report through `note`, return an empty PILFunc.
 * CallOperation tries module types by dynamic_cast in a fixed order. The analog synth, Rx lineup,
 * TR and Tx lineup branches hand off to helpers that throw std::runtime_error for names they do
 * not know. A module caught by one of those four branches therefore never reaches the later
 * branches. Missing or unparsable arguments throw from at(), std::stoi or std::stod.
 */
#include "modules/ModuleOps.h"

#include <stdexcept>

#include "Core/xCore/xCore.Shared/Modules/ExternalSynthSTModule.h"
#include "Core/xCore/xCore.Shared/Modules/GpioModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanAnalogSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanDigitalSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanInternalSynthModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanRxLineupModule.h"
#include "Core/xCore/xCore.Shared/Modules/SPDTSwitchModule.h"
#include "Core/xCore/xCore.Shared/Modules/TRModule.h"
#include "Core/xCore/xCore.Shared/Modules/TimerModule.h"
#include "Core/xCore/xCore.Shared/Modules/TxLineupModule.h"

namespace ChipTest {

namespace {

// Integers in decimal or with a 0x prefix; doubles as written.
int I(const std::vector<std::string>& args, std::size_t i)
{
    // Base 0 means "0x1F" gives 31 and "010" gives 8, read as octal.
    return std::stoi(args.at(i), nullptr, 0);
}
double D(const std::vector<std::string>& args, std::size_t i)
{
    // Accepts forms such as "5800", "2.4e3" or "-0.5".
    return std::stod(args.at(i));
}

PILFunc SynthOperation(MedusanAnalogSynthModule& synth, const std::string& op, const std::vector<std::string>& a,
                       std::string& note)
{
    // The flag starts true and is passed by pointer; its value after the call is printed as the
    // note. The ISynthModule branch below starts it from the second argument instead.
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
    // Only stores the table entry; with no IL, the fixture prints "(no IL)".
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
    // The status parameter is local to this call; only the IL that fills it is returned.
    if (op == "IsLocked") {
        ILParamShort status;
        return synth.IsLocked(status);
    }
    throw std::runtime_error("unknown operation " + op);
}

// Enumerations by their numbers; SetRxPorts takes the ports after the mode.
PILFunc RxLineupOperation(MedusanRxLineupModule& rx, const std::string& op, const std::vector<std::string>& a,
                          std::string& note)
{
    // Enumeration arguments are cast from their numbers, so "1" gives value 1 of RECORDING_MODE or
    // ADC_SELECT.
    const auto mode = [&](std::size_t i) { return static_cast<RECORDING_MODE>(I(a, i)); };
    const auto adc = [&](std::size_t i) { return static_cast<ADC_SELECT>(I(a, i)); };
    if (op == "Initialize")
        return rx.Initialize(mode(0), adc(1), I(a, 2), I(a, 3));
    // "SetRxPorts 0 3 5" passes mode 0 and ports {3, 5}; with only a mode the port list is empty.
    if (op == "SetRxPorts") {
        std::vector<int> ports;
        for (std::size_t i = 1; i < a.size(); ++i)
            ports.push_back(I(a, i));
        return rx.SetRxPorts(mode(0), ports);
    }
    if (op == "DoRecord")
        return rx.DoRecord(I(a, 0), adc(1), I(a, 2));
    if (op == "DoRecordAndEnableTx") {
        // Its bit writes of TX_en compile only after a whole write of it:
        // the listing starts with one, under the recording call's tag.
        PILFunc call = rx.DoRecordAndEnableTx(I(a, 0), adc(1), I(a, 2));
        // The zero write to register 0x2000 is added before the call, so it comes first in the
        // listing.
        PILFunc il(new ILFunction(__FILE__, call->GetFuncTag(), __LINE__, "ANY"));
        il->Write(uint32_t{0x2000}, int32_t{0});
        il->Add(std::move(call));
        return il;
    }
    if (op == "ExtSetRxMemPageOwnership")
        return rx.ExtSetRxMemPageOwnership(static_cast<RX_PAGE_OWNER>(I(a, 0)), I(a, 1));
    if (op == "ExtSetRxRecordStartAddress" && a.at(0).rfind("@", 0) == 0) {
        // "@name=value": the variable is set first, as the caller's page start does.
        const std::string text = a[0].substr(1);
        // For "@pos=0x400", the variable pos is set to 1024 and ExtSetRxRecordStartAddress
        // receives the variable rather than a number.
        const std::size_t eq = text.find('=');
        ILVariable position{text.substr(0, eq), 0};
        PILFunc il(new ILFunction(__FILE__, "variable " + position.name, __LINE__, "ANY"));
        il->LabelSet(position.name, static_cast<uint32_t>(std::stoul(text.substr(eq + 1), nullptr, 0)));
        il->Add(rx.ExtSetRxRecordStartAddress(position));
        return il;
    }
    if (op == "ExtSetRxRecordStartAddress")
        return rx.ExtSetRxRecordStartAddress(I(a, 0));
    if (op == "ExtSetRxMuMode")
        return rx.ExtSetRxMuMode(I(a, 0) != 0, I(a, 1) != 0, I(a, 2) != 0);
    if (op == "ExtClearRx")
        return rx.ExtClearRx(I(a, 0) != 0, I(a, 1) != 0);
    if (op == "ExtSetRxLineup")
        return rx.ExtSetRxLineup(mode(0), I(a, 1), I(a, 2));
    if (op == "rxAbortProcedure")
        return rx.rxAbortProcedure();
    if (op == "OnBuildSweepBegin") {
        rx.OnBuildSweepBegin();
        return PILFunc();
    }
    if (op == "Flags") {
        // Reports three module flags as a single note line, with no IL.
        note = std::string("isMultichip ") + (rx.IsMultichip() ? "true" : "false") + ", invertSign " +
               (rx.IsInvertSign() ? "true" : "false") + ", averaging " + (rx.IsAveraging() ? "true" : "false") + "\n";
        return PILFunc();
    }
    throw std::runtime_error("unknown operation " + op);
}

// SetPortState takes the 24 states and the 24 sources as strings of digits,
// port 0 first.
PILFunc TrOperation(TRModule& tr, const std::string& op, const std::vector<std::string>& a, std::string& note)
{
    // Each character becomes one value, so "0120" gives states {0, 1, 2, 0}. Digits map to 0
    // through 9.
    if (op == "SetPortState") {
        std::vector<PortState> states;
        for (char c : a.at(0))
            states.push_back(static_cast<PortState>(c - '0'));
        std::vector<Korvat::RFSource> sources;
        for (char c : a.at(1))
            sources.push_back(static_cast<Korvat::RFSource>(c - '0'));
        return tr.SetPortState(states, sources);
    }
    if (op == "SetPortTxGain")
        return tr.SetPortTxGain(I(a, 0), I(a, 1), I(a, 2));
    if (op == "SetPortRxGain")
        return tr.SetPortRxGain(I(a, 0), I(a, 1), I(a, 2));
    if (op == "SetLoopbackState")
        return tr.SetLoopbackState(I(a, 0), I(a, 1) != 0);
    if (op == "SetBpskState")
        return tr.SetBpskState(I(a, 0), I(a, 1) != 0);
    if (op == "SetRxMixerBypass")
        return tr.SetRxMixerBypass(I(a, 0), I(a, 1) != 0);
    if (op == "SetRFSource")
        return tr.SetRFSource(I(a, 0), static_cast<Korvat::RFSource>(I(a, 1)));
    if (op == "SetWbEnabled")
        return tr.SetWbEnabled(I(a, 0) != 0);
    if (op == "ExtSetRFBandForExternal")
        return tr.ExtSetRFBandForExternal(static_cast<Korvat::RFSource>(I(a, 0)));
    // Concatenates each port's source number with no separator: 24 receive digits, a space, then
    // 24 transmit digits.
    if (op == "Defaults") {  // the default receive, then transmit source of every port
        for (int p = 0; p < 24; ++p)
            note += std::to_string(static_cast<int>(tr.GetDefaultRxRFSource(p)));
        note += " ";
        for (int p = 0; p < 24; ++p)
            note += std::to_string(static_cast<int>(tr.GetDefaultTxRFSource(p)));
        note += "\n";
        return PILFunc();
    }
    if (op == "GetDefaultRxRFSource" || op == "GetDefaultTxRFSource") {
        const int port = I(a, 0);
        // Prints one port's default source as its number.
        const auto source = op == "GetDefaultRxRFSource" ? tr.GetDefaultRxRFSource(port) : tr.GetDefaultTxRFSource(port);
        note = std::to_string(static_cast<int>(source)) + "\n";
        return PILFunc();
    }
    throw std::runtime_error("unknown operation " + op);
}

Korvat::RFSource Source(const std::vector<std::string>& args, std::size_t i)
{
    return static_cast<Korvat::RFSource>(I(args, i));
}

PILFunc TxLineupOperation(TxLineupModule& tx, const std::string& op, const std::vector<std::string>& a,
                          std::string& note)
{
    if (op == "setChirpRate") {
        tx.setChirpRate(D(a, 0), D(a, 1));
        return PILFunc();
    }
    // The returned amplitude is printed with std::to_string's formatting.
    if (op == "SetDigitalGainTable") {  // frequency, group index, gain in dB
        note = "amplitude " + std::to_string(tx.SetDigitalGainTable({D(a, 0), I(a, 1)}, D(a, 2))) + "\n";
        return PILFunc();
    }
    if (op == "txAbortProcedure")
        return tx.txAbortProcedure();
    if (op == "ExtEnableTx")
        return tx.ExtEnableTx(I(a, 0) != 0, I(a, 1) != 0);
    if (op == "ExtClearTx")
        return tx.ExtClearTx();
    if (op == "ExtClearTxPartial")
        return tx.ExtClearTxPartial();
    if (op == "ExtBypassTxLineup")
        return tx.ExtBypassTxLineup(Source(a, 0), I(a, 1) != 0);
    if (op == "ExtSetDacIfConfig")
        return tx.ExtSetDacIfConfig(Source(a, 0), I(a, 1) != 0, I(a, 2) != 0);
    if (op == "SetNCOFreq")
        return tx.SetNCOFreq(Source(a, 0), D(a, 1), I(a, 2) != 0, I(a, 3) != 0);
    if (op == "SetNCOPhase")
        return tx.SetNCOPhase(Source(a, 0), D(a, 1));
    if (op == "SetDigitalGain")
        return tx.SetDigitalGain(I(a, 0), I(a, 1), I(a, 2) != 0);
    // The argument count chooses the overload: exactly three words give the short form, anything
    // else needs the six of the long form.
    if (op == "Init_TX_MR" && a.size() == 3)
        return tx.Init_TX_MR(I(a, 0), I(a, 1), I(a, 2) != 0);
    if (op == "Init_TX_MR")  // frequency, group index, source, amplitudes, flag
        return tx.Init_TX_MR({D(a, 0), I(a, 1)}, Source(a, 2), I(a, 3), I(a, 4), I(a, 5) != 0);
    throw std::runtime_error("unknown operation " + op);
}

// True only when a second argument exists and is not zero. "SetLoFrequency 5800" starts the flag
// false; "SetLoFrequency 5800 1" starts it true.
bool FlagArgument(const std::vector<std::string>& args)
{
    return args.size() > 1 && I(args, 1) != 0;
}

}  // namespace

PILFunc CallOperation(IHWModule& module, const std::string& operation, const std::vector<std::string>& args,
                      std::string& note)
{
    // Only an argument-free "Initialize" takes this path. With arguments it falls through, for
    // example to the Rx lineup's four-argument Initialize.
    if (operation == "Initialize" && args.empty())
        return module.Initialize();
    // Only this one operation is handled for the chip module; other names fall through to the
    // later casts.
    if (auto* chip = dynamic_cast<MedusanModule*>(&module)) {
        if (operation == "InitializeParametersFromMedusanInitTable")
            return chip->InitializeParametersFromMedusanInitTable();
    }
    if (auto* synth = dynamic_cast<MedusanAnalogSynthModule*>(&module)) {
        if (operation == "InitializeParametersFromMedusanInitTable")
            return synth->InitializeParametersFromMedusanInitTable();
        return SynthOperation(*synth, operation, args, note);
    }
    if (auto* rx = dynamic_cast<MedusanRxLineupModule*>(&module))
        return RxLineupOperation(*rx, operation, args, note);
    if (auto* tr = dynamic_cast<TRModule*>(&module))
        return TrOperation(*tr, operation, args, note);
    if (auto* timer = dynamic_cast<TimerModule*>(&module)) {
        if (operation == "RestartMainClk")
            return timer->RestartMainClk();
        // A single argument is read as long long with base 0, so values beyond int, such as
        // 0x100000000, are accepted where std::stoi would throw.
        if (operation == "SetTimer" && args.size() == 1)
            return timer->SetTimer(std::stoll(args[0], nullptr, 0));
        if (operation == "SetTimer")  // time, unit as its power of ten, clock in MHz
            return timer->SetTimer(I(args, 0), static_cast<Korvat::Utils::TimeUnit>(I(args, 1)), D(args, 2));
        if (operation == "Wait")
            return timer->Wait();
    }
    if (auto* tx = dynamic_cast<TxLineupModule*>(&module))
        return TxLineupOperation(*tx, operation, args, note);
    if (auto* gpio = dynamic_cast<GpioModule*>(&module)) {
        // The first argument is the value (non-zero means true), and the second goes to the call
        // as an integer.
        if (operation == "SetGpioValue")
            return gpio->SetGpioValue(I(args, 0) != 0, I(args, 1));
        if (operation == "SetGpioDirection")
            return gpio->SetGpioDirection(static_cast<GpioDirection>(I(args, 0)), I(args, 1));
        if (operation == "SetGpioMode")
            return gpio->SetGpioMode(static_cast<GpioMode>(I(args, 0)), I(args, 1));
    }
    if (auto* rfSwitch = dynamic_cast<SPDTSwitchModule*>(&module)) {
        if (operation == "Select")
            return rfSwitch->Select(I(args, 0));
        if (operation == "SetRoute")
            return rfSwitch->SetRoute(I(args, 0), I(args, 1));
    }
    if (auto* ext = dynamic_cast<ExternalSynthSTModule*>(&module)) {
        if (operation == "ExtSetRFBandForExternal")
            return ext->ExtSetRFBandForExternal(Source(args, 0));
        if (operation == "ExtReadRegister") {  // a register number
            // The register number is wrapped in a RegisterBaseUnsignedInt, which the read call
            // takes.
            RegisterBaseUnsignedInt reg(static_cast<uint32_t>(I(args, 0)));
            return ext->ExtReadRegister(reg);
        }
        if (operation == "InitializeParametersFromMedusanInitTable")
            return ext->InitializeParametersFromMedusanInitTable();
    }
    // A fallback for synth modules not matched above, offering only SetLoFrequency and IsLocked.
    if (auto* synth = dynamic_cast<ISynthModule*>(&module)) {
        if (operation == "SetLoFrequency") {  // MHz, then the flag the caller's bool holds
            bool above = FlagArgument(args);
            PILFunc il = synth->SetLoFrequency(D(args, 0), &above, false);
            note = std::string("pll1AboveLo ") + (above ? "true" : "false") + "\n";
            return il;
        }
        if (operation == "IsLocked") {
            ILParamShort status;
            return synth->IsLocked(status);
        }
    }
    // Reached when no branch handles the name; the message names the module's AppID.
    throw std::runtime_error("unknown operation " + operation + " of " + module.GetAppID());
}

}  // namespace ChipTest
