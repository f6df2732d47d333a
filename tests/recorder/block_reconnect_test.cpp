// Resetting the chips of a device the recording block connected by name on
// software boards behind the library's USB device accessor: the block lets the
// device go, connects and starts it again, and records with the settings saved
// for the reset.
#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingBlock.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Libraries/Device/DeviceAccessor.h"
#include "Libraries/ProjectUtils/XException.h"
#include "boardscene/BoardScene.h"
#include "softboard/SoftBus.h"
#include "softboard/SoftChip.h"

namespace {

const std::vector<BoardScene::Group> kResetGroups{{{0}, {1, 2}}};

// A block over the rig's accessor, attached by name to the one-board device
// (which nobody started), recording one group at 3.0 and 3.5 GHz.
struct ReconnectRig {
    ReconnectRig() : block(rig.services.services, rig.Folder(), rig.Folder())
    {
        block.SetDeviceAccessor(rig.accessor);
        block.AttachOrConnect(std::string("Soft"));
        block.RFSources().SetDefaultRFSources(1);
        block.SetFrequencyVector({3.0, 3.5});
        block.SetRBW(200);
        block.SetPower(-10);
        block.AddPorts(kResetGroups[0].tx, kResetGroups[0].rx, {});
    }
    ~ReconnectRig() { block.Disconnect(); }

    // One frame of the loaded settings, divided by the reference, against the
    // scene mapped from the cache files of those settings.
    void ExpectAFrameOfTheScene()
    {
        BoardScene::CachedScenes scenes;
        ASSERT_GT(scenes.Arm(rig.CacheFolder(), block.GetLoadedBuilder()->GetSamplingParams(), rig.Chips()), 0);
        block.Start();
        const Korvat::SlotId slot = block.Record();
        ASSERT_EQ(rig.Chips()[0]->Failure(), "");
        block.DivideByRef(slot);
        BoardScene::ExpectSceneRatios(kResetGroups, 2, [&](int tx, int rx) { return block.GetRecordingResult(slot, tx, rx); });
        block.ReleaseRecord(slot);
        block.Stop();
    }

    BoardScene::BoardsRig rig{BoardScene::RigOptions{}};
    RecordingBlock block;
};

}  // namespace

TEST(RecordingBlockReset, ReconnectsTheDeviceAndRecordsWithTheSettingsSavedForTheReset)
{
    ReconnectRig r;
    ASSERT_EQ(r.block.GetLastDeviceId(), "Soft");
    r.block.SaveSettings(RecordingBlock::RESET_SETTINGS);
    // Other settings loaded since: the reset brings the saved ones back.
    r.block.SetFrequencyVector({3.1, 3.2, 3.3});
    r.block.ApplySettings();
    SoftBoard::Board& board = r.rig.bus->GetBoard(r.rig.boardIds[0]);
    const int opens = board.Opens();

    r.block.ResetMedusanChips();
    EXPECT_EQ(board.Opens(), opens + 1);
    const std::vector<Korvat::Id> devices = r.rig.accessor->GetDevices(false);
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_NE(r.block.GetAttachedInstrument(), nullptr);
    EXPECT_EQ(r.block.GetAttachedInstrument(), r.rig.accessor->GetInstrument(devices[0]));
    EXPECT_TRUE(r.block.IsConnectedByBlock());
    EXPECT_TRUE(r.block.IsSettingsLoaded());
    EXPECT_EQ(r.block.GetFrequencyList(), (std::vector<double>{3.0, 3.5}));
    r.ExpectAFrameOfTheScene();
}

TEST(RecordingBlockReset, WithoutSettingsSavedForTheResetItReconnectsAndRefusesTheLoad)
{
    ReconnectRig r;
    r.block.ApplySettings();
    SoftBoard::Board& board = r.rig.bus->GetBoard(r.rig.boardIds[0]);
    const int opens = board.Opens();
    try {
        r.block.ResetMedusanChips();
        FAIL() << "no failure";
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0x12);
    }
    EXPECT_EQ(board.Opens(), opens + 1);
    EXPECT_NE(r.block.GetAttachedInstrument(), nullptr);
    EXPECT_FALSE(r.block.IsSettingsLoaded());
}
