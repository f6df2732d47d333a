#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Libraries/sequencer_compiler/SeqCompiler.h"

// Compiles one program per chip in lockstep: every chip cuts its pages at the
// same breakable position, and each balancing section is topped up with a
// wait so that it lasts as long on every chip.
class SeqMCCompiler {
public:
    SeqMCCompiler() = default;

    std::vector<std::vector<CompilerOutput>> Compile(std::vector<PILFunc> programs);
    std::vector<std::vector<CompilerOutput>> Compile(std::vector<PILFunc> programs, std::vector<PILFunc> startFuncs,
                                                     std::vector<PILFunc> stopFuncs);
    // Listings of every chip: folder/name_C<i>_P<n>.txt.
    void GenerateListFile(const std::string& name, const std::string& folder);

    std::size_t CompilerCount() const { return compilers.size(); }
    SeqCompiler& GetCompiler(std::size_t chip) { return *compilers[chip]; }

private:
    void CreateCompilers(std::size_t count);

    std::vector<std::vector<std::unique_ptr<SeqPage>>*> chipPages;
    std::vector<std::unique_ptr<SeqCompiler>> compilers;
};
