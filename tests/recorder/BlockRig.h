#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingBlock.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "boardscene/BoardScene.h"
#include "softboard/SoftChip.h"

namespace RecorderTest {

// A recording block over the rig's accessor, attached by name to the
// one-board device (which nobody started), recording one group at 3.0 and
// 3.5 GHz.
struct BlockRig {
    static inline const std::vector<BoardScene::Group> kGroups{{{0}, {1, 2}}};

    BlockRig() : block(rig.services.services, rig.Folder(), rig.Folder())
    {
        block.SetDeviceAccessor(rig.accessor);
        block.AttachOrConnect(std::string("Soft"));
        block.RFSources().SetDefaultRFSources(1);
        block.SetFrequencyVector({3.0, 3.5});
        block.SetRBW(200);
        block.SetPower(-10);
        block.AddPorts(kGroups[0].tx, kGroups[0].rx, {});
    }
    ~BlockRig() { block.Disconnect(); }
    BlockRig(const BlockRig&) = delete;
    BlockRig& operator=(const BlockRig&) = delete;

    // One frame of the loaded settings, divided by the reference, against the
    // scene mapped from the cache files in `folder`.
    void ExpectAFrameOfTheScene(const std::string& folder)
    {
        BoardScene::CachedScenes scenes;
        ASSERT_GT(scenes.Arm(folder, block.GetLoadedBuilder()->GetSamplingParams(), rig.Chips()), 0);
        block.Start();
        const Korvat::SlotId slot = block.Record();
        ASSERT_EQ(rig.Chips()[0]->Failure(), "");
        block.DivideByRef(slot);
        BoardScene::ExpectSceneRatios(kGroups, 2, [&](int tx, int rx) { return block.GetRecordingResult(slot, tx, rx); });
        block.ReleaseRecord(slot);
        block.Stop();
    }

    BoardScene::BoardsRig rig{BoardScene::RigOptions{}};
    RecordingBlock block;
};

}  // namespace RecorderTest
