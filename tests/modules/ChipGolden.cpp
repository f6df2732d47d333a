/*
 * Runs a golden fixture script in two passes. The first pass splits each line into words and fills
 * a ChipRig's rows and SQL, plus ordered lists of call/build steps and init lines. The second pass
 * builds the model and walks the steps. For each call it prints a header, the operation's note,
 * its IL listing and a compile summary, or the exact XException text. Module calls go through
 * CallOperation; calls naming command rows go through the caller's CommandOperation with the
 * current Context. A build step swaps in a fresh Context, and the init code compiled before each
 * call is made on a Context of its own.
 */
#include "modules/ChipGolden.h"

#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "Core/xCore/xCore.Shared/Model/Context.h"
#include "Core/xCore/xCore.Shared/Model/ISequencerCommand.h"
#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqCompiler.h"
#include "golden_il/IlPrinter.h"
#include "modules/ChipRig.h"
#include "modules/ModuleOps.h"

namespace ChipTest {

namespace {

// Splits on whitespace. A blank line gives an empty vector, which the caller skips.
std::vector<std::string> FixtureWords(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// For example, code 418 with an empty reason prints "error 0x1A2 (<description>)". std::dec
// restores decimal for later output, and the bracketed reason appears only when it is not empty.
std::string ErrorText(const XException& e)
{
    std::ostringstream out;
    out << "error 0x" << std::hex << std::uppercase << e.Code() << std::dec << " (" << e.Description() << ")";
    if (!e.ReasonDescription().empty())
        out << " [" << e.ReasonDescription() << "]";
    return out.str();
}

// Both functions go through one compiler, init first, so the IL compiles after the init code's
// state. Only the second compile's pages are counted, at four code words per instruction: two
// pages of 10 and 6 words print "pages 2, instructions 4". An XException from either compile
// becomes a "compile error ..." line.
std::string CompileSummary(PILFunc init, PILFunc il)
{
    try {
        SeqCompiler compiler;
        compiler.Compile(std::move(init), 0x80000);
        std::size_t words = 0;
        const auto outputs = compiler.Compile(std::move(il), 0x80000);
        for (const CompilerOutput& page : outputs)
            words += page.codeWords.size();
        return "compiled: pages " + std::to_string(outputs.size()) + ", instructions " + std::to_string(words / 4);
    } catch (const XException& e) {
        return "compile " + ErrorText(e);
    }
}

}  // namespace

std::string RunGoldenFixture(const std::string& script, const CommandOperation& commandOperation)
{
    ChipRig rig;
    std::vector<std::vector<std::string>> steps;  // call and build lines, in order
    std::vector<std::vector<std::string>> inits;
    std::set<std::string> commandIds;
    std::istringstream in(script);
    // A line whose first word starts with '#' is a comment.
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> w = FixtureWords(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        if (w[0] == "module") {
            // "-" as the third field means no parameters, and a missing address falls back to
            // "Medusan:Chip:0". A missing APPID or CLASS throws std::out_of_range from at().
            const std::string params = w.size() > 3 && w[3] != "-" ? w[3] : "";
            rig.rows.modules.push_back(ModuleRow(w.at(1), w.at(2), params, w.size() > 4 ? w[4] : "Medusan:Chip:0"));
        } else if (w[0] == "command") {
            rig.rows.sequencerCommands.push_back({w.at(1), w.at(2), "", w.size() > 3 ? w[3] : "", ""});
            // Command AppIDs are remembered so later call and init lines naming them route to
            // commandOperation rather than to a module.
            commandIds.insert(w.at(1));
        } else if (w[0] == "gpio") {
            rig.rows.gpios.push_back({w.at(1), w.at(2), "0", "0"});
        } else if (w[0] == "general") {
            rig.rows.generalParameters.emplace_back(w.at(1), w.at(2));
        } else if (w[0] == "sql") {
            // Takes the raw line after "sql ", which keeps the statement's own spacing; this
            // assumes the line starts with "sql " and no leading blanks.
            rig.sql.push_back(line.substr(4));
        } else if (w[0] == "call" || w[0] == "build") {
            steps.push_back(w);
        } else if (w[0] == "init") {
            inits.push_back(w);
        } else {
            throw std::runtime_error("unknown fixture line: " + line);
        }
    }

    std::ostringstream out;
    IInstrumentModel* model = nullptr;
    // A model-phase XException ends the run: the output is that one line, and no step runs. Any
    // other exception propagates.
    try {
        model = &rig.Build();
    } catch (const XException& e) {
        return "model " + ErrorText(e) + "\n";
    }
    auto context = std::make_unique<Context>();
    // Arguments are the words after APPID and OPERATION. Command calls with no commandOperation
    // throw std::runtime_error.
    auto operation = [&](const std::vector<std::string>& call, std::string& note) {
        const std::vector<std::string> args(call.begin() + 3, call.end());
        if (!commandIds.count(call.at(1)))
            return CallOperation(rig.Module<IHWModule>(call.at(1)), call.at(2), args, note);
        if (!commandOperation)
            throw std::runtime_error("no command operations for " + call.at(1));
        return commandOperation(*model->GetSequencerCommandByAppName(call.at(1)), *context, call.at(2), args, note);
    };
    // Built afresh for every printed call. The caller's Context is moved aside and restored
    // afterwards, so init lines neither see nor change the state the calls build up; their notes
    // are dropped.
    auto initCode = [&] {
        // The init code of its own build: the printed call's context is left alone.
        auto callerContext = std::move(context);
        context = std::make_unique<Context>();
        PILFunc init = rig.Module<MedusanModule>("M0_chip").Initialize();
        std::string ignored;
        for (const std::vector<std::string>& call : inits)
            init->Add(operation(call, ignored));
        context = std::move(callerContext);
        return init;
    };
    for (const std::vector<std::string>& step : steps) {
        if (step[0] == "build") {
            // A build line only replaces the Context; it prints nothing.
            context = std::make_unique<Context>();
            continue;
        }
        out << "### " << step.at(2);
        for (std::size_t i = 3; i < step.size(); ++i)
            out << " " << step[i];
        out << "\n";
        try {
            std::string note;
            PILFunc il = operation(step, note);
            out << note;
            // Operations that only set state or fill the note return a null IL, which prints "(no
            // IL)" and skips compiling.
            if (!il) {
                out << "(no IL)\n";
                continue;
            }
            out << PrintIl(*il);
            out << CompileSummary(initCode(), std::move(il)) << "\n";
        } catch (const XException& e) {
            out << ErrorText(e) << "\n";
        }
    }
    return out.str();
}

}  // namespace ChipTest
