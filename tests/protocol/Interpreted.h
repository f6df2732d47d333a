#pragma once

// A software board in interpreter mode under the host's sequencer control,
// for tests that run compiled pages on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/Sequencer.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/sequencer_compiler/SeqOpcode.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "golden_il/IlScript.h"
#include "softboard/LinkedBoard.h"
#include "softboard/ManualClock.h"

using SoftBoard::LinkedBoard;

struct Interpreted : ::testing::Test {
    static constexpr uint32_t kParamMemory = 0x80000;
    static constexpr uint32_t kProgramMemory = 0x40000;
    static constexpr uint32_t kRxMemory = 0x100000;

    explicit Interpreted(SoftBoard::InterpreterSettings settings = {}) { b.chip().Interpret(settings); }

    // The host's error-check traces, from CaptureErrorTraces on.
    static inline std::vector<std::string> traced;
    static void CaptureErrorTraces()
    {
        traced.clear();
        // Callbacks cannot be removed: one for the whole process.
        static const bool added = [] {
            TraceClass::AddTraceCallback(
                [](uint64_t, TRACE_SEVERITY_ENUM severity, const char* name, const char* text) {
                    if (std::string(name) == "GetStatus" && severity == 1)
                        traced.push_back(text);
                });
            return true;
        }();
        (void)added;
    }

    // Compiles the script and keeps the compiler, whose pages the host loads.
    SeqPage& Compile(const std::string& script)
    {
        IlScript il(script);
        compiler.Compile(il.TakeProgram(), kParamMemory);
        return *compiler.Pages().at(0);
    }

    // Loads and runs a page from index 0 to its end.
    void RunToEnd(SeqPage& page)
    {
        sequencer.LoadFirmware(page);
        ASSERT_TRUE(sequencer.Run(0));
        ASSERT_TRUE(sequencer.WaitForSeqeuncerTermination(10));
        EXPECT_EQ(b.chip().Failure(), "");
    }

    uint16_t Param(SeqPage& page, const std::string& name)
    {
        return b.protocol.MemRead(page.labels.GetParamAddr(name));
    }

    // Hand-made words, for what the compiler never emits.
    void RunWords(const std::vector<uint64_t>& words)
    {
        std::vector<uint16_t> code;
        for (uint64_t w : words)
            for (int i = 0; i < 4; ++i)
                code.push_back(static_cast<uint16_t>(w >> (16 * i)));
        b.chip().PokeWords(kProgramMemory, code);
        ASSERT_TRUE(sequencer.Run(0));
    }

    SoftBoard::ManualClock clock;
    LinkedBoard b;
    Sequencer sequencer{&b.protocol};
    SeqCompiler compiler;
};

