/*
 * BlockTest gives each test a fresh temporary folder holding the demo's imaging data for three
 * pairs, along with a block built on that folder in SetUp. SetUpBlock then readies the block for
 * one profile over 41 frequencies.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Core/Algo/Source/ImagingBlock.h"
#include "algo/standins/PipelineStandIns.h"
#include "algo/test_util.h"
#include "demo_settings/ImagingFiles.h"
#include "support/TempDir.h"

namespace Xalgo {

using Korvat::Interface::AntennaPair;

inline std::vector<double> Frequencies(double first, double step, int count)
{
    std::vector<double> f;
    for (int k = 0; k < count; ++k)
        f.push_back(first + k * step);
    return f;
}

// The demo's imaging data in a temporary folder, a block of its "Imaging"
// profile set up as the session does it, and the pipeline stand-ins
// cleared.
class BlockTest : public ::testing::Test {
protected:
    TestSupport::TempDir dir;
    std::vector<AntennaPair> pairs{{1, 2}, {1, 3}, {2, 3}};
    // 41 frequencies from 6 GHz in 50 MHz steps end at 8 GHz.
    std::vector<double> freqs = Frequencies(6e9, 0.05e9, 41);
    std::unique_ptr<ImagingBlock> block;

    void SetUp() override
    {
        PipelineStandIns::Reset();
        DemoSettings::WriteImagingBlockData(dir.str(), {{"Imaging", pairs}});
        block = std::make_unique<ImagingBlock>(dir.str());
    }

    void SetUpBlock(const std::string& profile = "Imaging")
    {
        block->Init(dir.str() + "/" + profile, DemoSettings::DEVICE_MODEL);
        block->SetFreqs(freqs, true);
        block->SetAntennaPairs(pairs);
        block->axisToReduce = eAxis3;
        block->PrepareDB();
    }

    static ImagingBlock::Phasors Constant(std::size_t n, std::complex<double> v)
    {
        return ImagingBlock::Phasors(n, v);
    }
};

}  // namespace Xalgo
