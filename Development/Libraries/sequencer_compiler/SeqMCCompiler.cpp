/*
 * Compiles one program per chip by running one SeqCompiler per chip in rounds, so that every chip
 * produces the same number of pages. In each round every compiler compiles into its current page.
 * If any page overflowed, all chips rewind to one shared break index. Each section's target weight
 * is then the largest weight any chip has for it, and every compiler closes, balances, links and
 * builds its outputs. Rounds repeat until every compiler reports CompileDone, and the results are
 * gathered per chip and per page.
 */
#include "Libraries/sequencer_compiler/SeqMCCompiler.h"

#include <algorithm>
#include <limits>

#include "Libraries/sequencer_compiler/SeqRaise.h"

namespace {
const char* const kSeqMCCompilerFile = "Libraries/sequencer_compiler/SeqMCCompiler";
}

// Compilers are created only once. A later call with another count keeps the existing set, and
// Compile then raises on the mismatch. A count of 0 creates none.
void SeqMCCompiler::CreateCompilers(std::size_t count)
{
    if (!compilers.empty() || count == 0)
        return;
    for (std::size_t i = 0; i < count; ++i)
        compilers.push_back(std::make_unique<SeqCompiler>());
}

std::vector<std::vector<CompilerOutput>> SeqMCCompiler::Compile(std::vector<PILFunc> programs)
{
    // Dropped first so pointers from an earlier run are not mixed with this one.
    chipPages.clear();
    CreateCompilers(programs.size());
    if (compilers.size() != programs.size())
        SEQ_RAISE(kSeqMCCompilerFile, "Compile", SeqErr::McWrongNumOfPrograms, 0);
    const std::size_t chips = compilers.size();
    for (std::size_t i = 0; i < chips; ++i)
        compilers[i]->BeginCompile(programs[i], kParamMemoryBase);

    // With no programs the loop never runs, and the result is empty.
    bool allDone = chips == 0;
    while (!allDone) {
        allDone = true;
        bool anyFull = false;
        for (auto& c : compilers) {
            c->StartPageCode();
            c->SeqCodeCompiler();
            allDone = allDone && c->CompileDone();
            anyFull = anyFull || c->PageFull();
        }
        if (anyFull) {
            // r is the smallest "last break index" among chips that have any break; e.g. break
            // counts 5 and 3 give r = 2.
            uint32_t r = std::numeric_limits<uint32_t>::max();
            for (auto& c : compilers) {
                if (c->BreakPositionCount() > 0)
                    r = std::min(r, static_cast<uint32_t>(c->BreakPositionCount() - 1));
            }
            bool progress = false;
            for (auto& c : compilers) {
                // Every chip rewinds to the same index r, so all chips end this page at the same
                // breakable position.
                c->Rewind(r);
                progress = progress || !c->AtPageStart();
            }
            // Every chip back where its page began: the stretch up to the next
            // breakable position never fits, and pages would repeat without end.
            if (!progress)
                SEQ_RAISE_DESC(kSeqMCCompilerFile, "Compile", SeqErr::NoBreakablePosition, 0,
                               "Code between two breakable positions does not fit one page");
        }
        // Only sections that every chip has are balanced. Each target is the largest weight across
        // chips; e.g. weights 7 and 12 give a target of 12 for both chips.
        std::size_t sections = std::numeric_limits<std::size_t>::max();
        for (auto& c : compilers)
            sections = std::min(sections, c->CurrentPage()->sectionWeights.size());
        std::vector<uint32_t> targets(sections, 0);
        for (std::size_t k = 0; k < sections; ++k) {
            for (auto& c : compilers)
                targets[k] = std::max(targets[k], c->CurrentPage()->sectionWeights[k]);
        }
        // Balance runs before the linker, which resolves the label-based operands of the page's
        // objects.
        for (auto& c : compilers) {
            c->ClosePageCode();
            c->Balance(targets);
            c->SeqCodeLinker();
            c->BuildCompilerOutputs();
        }
    }

    std::vector<std::vector<CompilerOutput>> results;
    for (auto& c : compilers) {
        // Holds pointers to each compiler's own page vector, not copies; the next Compile clears
        // them.
        chipPages.push_back(&c->Pages());
        std::vector<CompilerOutput> outputs;
        for (const auto& page : c->Pages())
            outputs.push_back(CompilerOutput{page->codeWords, page->dataWords, page->records, page->labels});
        results.push_back(std::move(outputs));
    }
    return results;
}

// Counts are checked for all three vectors first. CreateCompilers runs here so
// SetStartStopPageFunc has compilers; the inner Compile's CreateCompilers then does nothing.
std::vector<std::vector<CompilerOutput>> SeqMCCompiler::Compile(std::vector<PILFunc> programs,
                                                                std::vector<PILFunc> startFuncs,
                                                                std::vector<PILFunc> stopFuncs)
{
    CreateCompilers(programs.size());
    if (compilers.size() != programs.size() || startFuncs.size() != programs.size() ||
        stopFuncs.size() != programs.size())
        SEQ_RAISE(kSeqMCCompilerFile, "Compile", SeqErr::McWrongNumOfPrograms, 0);
    for (std::size_t i = 0; i < compilers.size(); ++i)
        compilers[i]->SetStartStopPageFunc(startFuncs[i], stopFuncs[i]);
    return Compile(std::move(programs));
}

void SeqMCCompiler::GenerateListFile(const std::string& name, const std::string& folder)
{
    // Chips are numbered from 0 in the name suffix, and each compiler numbers its pages from 1.
    for (std::size_t i = 0; i < compilers.size(); ++i)
        compilers[i]->GenerateListFile(name + "_C" + std::to_string(i), folder);
}
