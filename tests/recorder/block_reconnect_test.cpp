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
#include "recorder/BlockRig.h"
#include "softboard/SoftBus.h"
#include "softboard/SoftChip.h"

TEST(RecordingBlockReset, ReconnectsTheDeviceAndRecordsWithTheSettingsSavedForTheReset)
{
    RecorderTest::BlockRig r;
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
    r.ExpectAFrameOfTheScene(r.rig.CacheFolder());
}

TEST(RecordingBlockReset, WithoutSettingsSavedForTheResetItReconnectsAndRefusesTheLoad)
{
    RecorderTest::BlockRig r;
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
