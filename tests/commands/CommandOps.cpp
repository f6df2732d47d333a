/*
 * Runs one named operation, with string arguments, on a sequencer command under test and returns
 * the IL it builds, adding text to `note` for a few operations. CallCommandOperation handles
 * Initialize, GetCommandToken and the port-state Token itself, then picks a helper by the
 * command's dynamic type. The helpers parse arguments with IntArg, BoolArg and IntList and map the
 * operation name to one command call. An operation that yields no IL throws, so helpers signal an
 * unknown name by returning an empty PILFunc. Tune operations also describe their trace records
 * through TraceNote.
 */
#include "commands/CommandOps.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "Core/xCore/xCore.Shared/Commands/ITuneFrequencyCommand.h"
#include "Core/xCore/xCore.Shared/Commands/InternalTuneFrequencyCommand.h"
#include "Core/xCore/xCore.Shared/Commands/LedOnCommand.h"
#include "Core/xCore/xCore.Shared/Commands/MedusanInitCommand.h"
#include "Core/xCore/xCore.Shared/Commands/MultichipSyncCommand.h"
#include "Core/xCore/xCore.Shared/Commands/PowerManagementCommand.h"
#include "Core/xCore/xCore.Shared/Commands/RxGainCommand.h"
#include "Core/xCore/xCore.Shared/Commands/SetPortStateCommand.h"
#include "Core/xCore/xCore.Shared/Commands/TxGainCommand.h"
#include "Libraries/sequencer_compiler/ILCommands.h"
#include "Libraries/sequencer_compiler/TraceMetadata.h"

namespace CommandTest {

namespace {

// Integers in decimal or with a 0x prefix.
int IntArg(const std::vector<std::string>& args, std::size_t i)
{
    // Base 0 lets std::stoi read the prefix: "0x1F" gives 31, and a leading zero reads as octal,
    // so "010" gives 8. A missing argument throws std::out_of_range from at().
    return std::stoi(args.at(i), nullptr, 0);
}

bool BoolArg(const std::vector<std::string>& args, std::size_t i)
{
    // Any non-zero integer, such as 2 or 0x1, counts as true.
    return IntArg(args, i) != 0;
}

// Any other name returns an empty PILFunc, which the caller turns into an error.
PILFunc ChipInitOperation(MedusanInitCommand& command, const std::string& op)
{
    if (op == "InitializeMedusan")
        return command.InitializeMedusan();
    if (op == "InitializeGpio")
        return command.InitializeGpio();
    return PILFunc();
}

PILFunc SyncOperation(MultichipSyncCommand& command, const std::string& op, const std::vector<std::string>& a,
                      std::string& note)
{
    // Sync also notes the command's role and pin, such as "master, pin 3".
    if (op == "Sync") {
        note = std::string(command.IsMaster() ? "master" : "slave") + ", pin " + std::to_string(command.GetPin()) +
               "\n";
        return command.Sync();
    }
    if (op == "Reset")
        return command.Reset();
    if (op == "SetDirection")  // pin, direction
        return command.SetDirection(IntArg(a, 0), BoolArg(a, 1));
    if (op == "SetValue")  // pin, value
        return command.SetValue(IntArg(a, 0), BoolArg(a, 1));
    return PILFunc();
}

// A comma list of integers, "A..B" for a range and "V*N" for N copies of V:
// "0..2,7*2" is 0, 1, 2, 7, 7; "-" is the empty list.
std::vector<int> IntList(const std::string& text)
{
    // Empty text also gives an empty list, because its one empty item is skipped.
    std::vector<int> out;
    if (text == "-")
        return out;
    std::size_t start = 0;
    // The <= test makes the loop parse the item after the last comma, or the whole text when there
    // is no comma; clamping comma to the size ends that item at the text's end. Empty items, as in
    // "1,,2" or after a trailing comma, add nothing.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        if (const std::size_t dots = item.find(".."); dots != std::string::npos) {
            // Both ends are included, so "3..3" gives 3; a range whose start is greater than its
            // end adds nothing.
            for (int v = std::stoi(item.substr(0, dots)); v <= std::stoi(item.substr(dots + 2)); ++v)
                out.push_back(v);
        } else if (const std::size_t star = item.find('*'); star != std::string::npos) {
            // The value comes before the star and the count after it: "7*2" gives 7, 7.
            out.insert(out.end(), std::stoi(item.substr(star + 1)), std::stoi(item.substr(0, star)));
        } else if (!item.empty()) {
            out.push_back(std::stoi(item));
        }
        start = comma + 1;
    }
    return out;
}

// Set PORT GAIN [UNIT]: UNIT "linear" for a power ratio, dB otherwise.
PILFunc GainSet(IGainCommand& command, const std::vector<std::string>& a)
{
    // Only a third argument of exactly "linear" picks a power ratio; a missing or different third
    // argument means dB.
    const auto unit = a.size() > 2 && a[2] == "linear" ? Korvat::Utils::PowerRatioUnit::Linear
                                                       : Korvat::Utils::PowerRatioUnit::Db;
    return command.Set(IntArg(a, 0), std::stod(a.at(1)), unit);
}

// Set PORTS STATES [SOURCES], each an IntList.
PILFunc PortStateSet(SetPortStateCommand& command, Context& context, const std::vector<std::string>& a)
{
    std::vector<int> ports = IntList(a.at(0));
    std::vector<PortState> states;
    for (int s : IntList(a.at(1)))
        states.push_back(static_cast<PortState>(s));
    // Without a sources list, the overload that takes no sources is called.
    if (a.size() < 3)
        return command.Set(context, ports, states);
    std::vector<Korvat::RFSource> sources;
    for (int s : IntList(a[2]))
        sources.push_back(static_cast<Korvat::RFSource>(s));
    return command.Set(context, ports, states, sources);
}

// What the context's token holds: the lists of the last Set, refused ones too.
std::string PortStateToken(SetPortStateCommand& command, Context& context)
{
    // The reference dynamic_cast throws std::bad_cast when the current token is not a
    // PortStateToken. Sources are joined without separators, so sources 0 and 1 read "01".
    const auto& token = dynamic_cast<::PortStateToken&>(*command.GetCurrentRFSources(context));
    std::string sources;
    for (Korvat::RFSource s : token.lastRfSources)
        sources += std::to_string(s);
    return "token: " + std::to_string(token.lastPorts.size()) + " ports, " + std::to_string(token.lastStates.size()) +
           " states, sources " + sources + "\n";
}

PILFunc PowerOperation(Korvat::Recording::PowerManagementCommand& command, const std::string& op)
{
    if (op == "OnGroupStart")
        return command.OnGroupStart();
    if (op == "OnGroupStop")
        return command.OnGroupStop();
    if (op == "OnPageStart")
        return command.OnPageStart();
    if (op == "OnPageStop")
        return command.OnPageStop();
    if (op == "_OnGroupStart")
        return command._OnGroupStart();
    if (op == "_OnGroupStop")
        return command._OnGroupStop();
    return PILFunc();
}

// The trace records of `il` as the host reads them back: the record's "Freq"
// attribute and, per field in device order, which of the IL's reads fills it
// ("pll0_locked_1=read 1 0x50C7"): the printer shows every unnamed read alike.
std::string TraceNote(ILFunction& il)
{
    // The map is filled as the IL is walked in order, so a trace record only sees the reads listed
    // before it. A field with no matching read shows "?".
    std::map<std::string, std::string> reads;  // destination name -> "read N 0xADDR"
    std::string note;
    ILCmdList& commands = il.GetCommands();
    for (int i = 0; i < commands.Count(); ++i) {
        if (auto* copy = dynamic_cast<ILCopy*>(commands[i])) {
            uint32_t address = 0;
            std::string name;
            copy->GetDest(address, name);
            char source[16];
            // Prints at least four hex digits in upper case, so a source of 0x50c7 prints as
            // 0x50C7.
            std::snprintf(source, sizeof source, "0x%04X", static_cast<unsigned>(copy->srcAddr));
            // Since C++17 the right side is evaluated before operator[] inserts, so the first
            // distinct name gets "read 1". A repeated name overwrites its entry with a number one
            // past the current count.
            reads[name] = "read " + std::to_string(reads.size() + 1) + " " + source;
        } else if (auto* trace = dynamic_cast<ILTrace*>(commands[i]); trace && trace->metadata) {
            note += "trace " + trace->metadata->GetName() + " Freq " + trace->metadata->GetAttribute("Freq") + "\n";
            for (const std::string& field : trace->metadata->GetParamOrderVector()) {
                const auto read = reads.find(trace->metadata->GetParamType(field)->name);
                note += "  " + field + "=" + (read == reads.end() ? std::string("?") : read->second) + "\n";
            }
        }
    }
    return note;
}

// TuneFrequency MHZ [RFSOURCE [FLAG]], TuneDeltaFrequency MHZ [RFSOURCE
// [FLAG]], ClosePLLs, and the internal command's ReadLockIndicatorToParamMem
// MHZ; each notes the trace records of its IL.
PILFunc TuneOperation(ITuneFrequencyCommand& command, Context& context, const std::string& op,
                      const std::vector<std::string>& a, std::string& note)
{
    std::vector<int> ports;
    // The source defaults to 0 and the flag to false when their arguments are absent, and the port
    // list passed in always starts empty.
    const auto source = static_cast<Korvat::RFSource>(a.size() > 1 ? IntArg(a, 1) : 0);
    const bool flag = a.size() > 2 && BoolArg(a, 2);
    auto* internal = dynamic_cast<InternalTuneFrequencyCommand*>(&command);
    PILFunc il;
    if (op == "TuneFrequency")
        il = command.TuneFrequency(context, std::stod(a.at(0)), ports, source, flag);
    else if (op == "TuneDeltaFrequency")
        il = command.TuneDeltaFrequency(context, std::stod(a.at(0)), ports, source, flag);
    else if (op == "ClosePLLs")
        il = command.ClosePLLs(context);
    else if (internal && op == "ReadLockIndicatorToParamMem")
        il = internal->ReadLockIndicatorToParamMem(std::stod(a.at(0)));
    // An unknown name leaves il empty, and so does ReadLockIndicatorToParamMem on a command that
    // is not the internal one. Then no note is written, and the caller throws.
    if (il)
        note = TraceNote(*il);
    return il;
}

}  // namespace

PILFunc CallCommandOperation(ISequencerCommand& command, Context& context, const std::string& operation,
                             const std::vector<std::string>& args, std::string& note)
{
    // Initialize applies to any command type.
    if (operation == "Initialize")
        return command.Initialize();
    if (operation == "GetCommandToken") {
        // The returned token is discarded and an empty PILFunc is returned without throwing, as
        // for Token below.
        command.GetCommandToken(context);
        note = "token\n";
        return PILFunc();
    }
    // Token is handled before the type chain because the chain's SetPortStateCommand branch only
    // accepts Set.
    if (auto* ports = dynamic_cast<SetPortStateCommand*>(&command); ports && operation == "Token") {
        note = PortStateToken(*ports, context);
        return PILFunc();
    }
    PILFunc il;
    // The chain is else-if, so the first matching type takes the operation. The
    // MedusanInitCommand, MultichipSyncCommand, PowerManagementCommand and ITuneFrequencyCommand
    // branches never pass an operation on. The LedOnCommand, IGainCommand and SetPortStateCommand
    // branches also test the name and let any other name continue down the chain.
    if (auto* chipInit = dynamic_cast<MedusanInitCommand*>(&command))
        il = ChipInitOperation(*chipInit, operation);
    else if (auto* led = dynamic_cast<LedOnCommand*>(&command); led && operation == "ChangeState")
        il = led->ChangeState(BoolArg(args, 0));
    else if (auto* sync = dynamic_cast<MultichipSyncCommand*>(&command))
        il = SyncOperation(*sync, operation, args, note);
    else if (auto* power = dynamic_cast<Korvat::Recording::PowerManagementCommand*>(&command))
        il = PowerOperation(*power, operation);
    else if (auto* gain = dynamic_cast<IGainCommand*>(&command); gain && operation == "Set")
        il = GainSet(*gain, args);
    else if (auto* ports = dynamic_cast<SetPortStateCommand*>(&command); ports && operation == "Set")
        il = PortStateSet(*ports, context, args);
    else if (auto* tune = dynamic_cast<ITuneFrequencyCommand*>(&command))
        il = TuneOperation(*tune, context, operation, args, note);
    // Every path that built no IL ends here, with the operation's name in the message.
    if (!il)
        throw std::runtime_error("unknown operation " + operation);
    return il;
}

}  // namespace CommandTest
