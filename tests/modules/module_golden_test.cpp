// Golden IL of the chip modules: each file under golden/ names the modules of
// a model, database edits and the operations to call; after the
// "=== expected ===" line it holds each operation's IL as PrintIl writes it
// (or its exact error), and what the compiler made of it. UPDATE_GOLDEN=1
// rewrites the expected part.
//
// Fixture lines:
//   module APPID CLASS [PARAMS [ADDRESS]]   a module row (PARAMS "-" for none)
//   sql STATEMENT                           run on the database before signing
//   call APPID OPERATION [ARGS...]          one operation, printed and compiled
//   init APPID OPERATION [ARGS...]          an operation added to the init code
// The chip module "M0_chip" is always there. Every IL is compiled on a
// compiler that first compiled M0_chip's Initialize() followed by the init
// lines' IL, as a sweep follows the chip's init code.
#include <gtest/gtest.h>

#include <sstream>

#include "Core/xCore/xCore.Shared/Modules/MedusanModule.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqCompiler.h"
#include "golden_il/IlPrinter.h"
#include "modules/ChipRig.h"
#include "modules/ModuleOps.h"
#include "support/GoldenFile.h"

namespace {

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::string ErrorText(const XException& e)
{
    std::ostringstream out;
    out << "error 0x" << std::hex << std::uppercase << e.Code() << std::dec << " (" << e.Description() << ")";
    if (!e.ReasonDescription().empty())
        out << " [" << e.ReasonDescription() << "]";
    return out.str();
}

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

std::string RunFixture(const std::string& script)
{
    ChipTest::ChipRig rig;
    std::vector<std::vector<std::string>> calls;
    std::vector<std::vector<std::string>> inits;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> w = Words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        if (w[0] == "module") {
            const std::string params = w.size() > 3 && w[3] != "-" ? w[3] : "";
            rig.rows.modules.push_back(
                ChipTest::ModuleRow(w.at(1), w.at(2), params, w.size() > 4 ? w[4] : "Medusan:Chip:0"));
        } else if (w[0] == "sql") {
            rig.sql.push_back(line.substr(4));
        } else if (w[0] == "call") {
            calls.push_back(w);
        } else if (w[0] == "init") {
            inits.push_back(w);
        } else {
            throw std::runtime_error("unknown fixture line: " + line);
        }
    }

    std::ostringstream out;
    try {
        rig.Build();
    } catch (const XException& e) {
        return "model " + ErrorText(e) + "\n";
    }
    auto operation = [&rig](const std::vector<std::string>& call, std::string& note) {
        return ChipTest::CallOperation(rig.Module<IHWModule>(call.at(1)), call.at(2),
                                       std::vector<std::string>(call.begin() + 3, call.end()), note);
    };
    auto initCode = [&] {
        PILFunc init = rig.Module<MedusanModule>("M0_chip").Initialize();
        std::string ignored;
        for (const std::vector<std::string>& call : inits)
            init->Add(operation(call, ignored));
        return init;
    };
    for (const std::vector<std::string>& call : calls) {
        out << "### " << call.at(2);
        for (std::size_t i = 3; i < call.size(); ++i)
            out << " " << call[i];
        out << "\n";
        try {
            std::string note;
            PILFunc il = operation(call, note);
            out << note;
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

class ModuleGoldenTest : public testing::TestWithParam<std::string> {};

// An ok fixture neither fails nor fails to compile; an err fixture fails.
TEST_P(ModuleGoldenTest, MatchesFixture)
{
    TestSupport::CheckGoldenFixture(GOLDEN_DIR, GetParam(), RunFixture,
                                    {"error 0x", "compile error 0x", "model error 0x"});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ModuleGoldenTest, testing::ValuesIn(TestSupport::GoldenFixtures(GOLDEN_DIR)),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
