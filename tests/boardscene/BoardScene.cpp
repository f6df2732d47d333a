/*
 * Builds end-to-end recording on software boards from parts that a test strings together.
 * ProfileSql turns a profile into ConfigParameters rows, which RigOptions hands to BoardsRig. The
 * rig's constructor writes the signed device set into its temporary folder, opens the process
 * Database on that folder and puts prepared boards on a SoftBoard::Bus whose ownership passes to
 * the library's DeviceAccessor; StartDevice then connects and starts the one device. Once the
 * recording has written its compiled-code cache, CachedScenes::Arm maps each chip's cached pages
 * to a scene of Tone values, and ExpectSceneRatios checks the frame read back against ratios of
 * the same Tone.
 */
#include "boardscene/BoardScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CompiledCodeSerializer.h"
#include "Core/xCore/xCore.Shared/Database/Database.h"
#include "Libraries/Device/DeviceAccessor.h"
#include "Libraries/Device/FileDeviceLocker.h"
#include "Libraries/LibraryServices/IDataAccessor.h"
#include "Libraries/RecordingUtils/Impl/SamplingParams.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "dbfixtures/CalibrationDb.h"
#include "softboard/SceneMap.h"
#include "softboard/SoftBus.h"
#include "softboard/SoftChip.h"
#include "support/TempDir.h"

namespace BoardScene {

// For non-negative arguments the amplitude steps through 2000..5000 in 500s as (3*port + 5*g + f)
// % 7 runs 0..6. For f=1, g=0, port=2 the index is 7 % 7 = 0, so the amplitude is 2000 and the
// phase 0.37 + 1.06 = 1.43 rad. The scene and the expected ratio both come from this function.
std::complex<double> Tone(int f, int g, int port)
{
    const double amplitude = 2000.0 + 500.0 * ((3 * port + 5 * g + f) % 7);
    const double phase = 0.37 * f - 1.1 * g + 0.53 * port;
    return std::polar(amplitude, phase);
}

namespace {

// Joins with commas and no spaces: {1, 2} gives "1,2", and an empty list gives an empty string.
std::string ListText(const std::vector<int>& values)
{
    std::string text;
    for (int v : values) text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

// Each group becomes "[{tx}{rx}]", so TwoGroupsOneBoard gives "[{0}{1,2}][{3}{5,6,7}]", the text
// stored under antennaGroups.
std::string GroupsText(const std::vector<Group>& groups)
{
    std::string text;
    for (const Group& g : groups) text += "[{" + ListText(g.tx) + "}{" + ListText(g.rx) + "}]";
    return text;
}

// Each key is prefixed by the profile name and an underscore, as in Sensor_SamplingMode, so
// several profiles share one table. INSERT OR REPLACE lets a later row for the same key overwrite
// an earlier one, and no rows give an empty string.
std::string RowsSql(const std::string& profile, const std::vector<std::pair<std::string, std::string>>& rows)
{
    std::string sql;
    for (const auto& [key, value] : rows)
        sql += "INSERT OR REPLACE INTO ConfigParameters VALUES('" + profile + "_" + key + "', '" + value + "');";
    return sql;
}

// Default stream formatting gives six significant digits and no trailing zeros: 3.0 prints "3",
// 3.5 prints "3.5" and 200 prints "200".
std::string Number(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

// Only the band, point count and resolution bandwidth come from the profile. Power is fixed at -10
// dBm, and the algorithm file is named after the profile, Sensor.mat for both stock profiles.
std::string ProfileSql(const StepCwProfile& p)
{
    return RowsSql(p.name, {{"SamplingMode", "FAST_STEP_CW"},
                            {"freqStartGHz", Number(p.startGHz)},
                            {"freqStopGHz", Number(p.stopGHz)},
                            {"numSamples", std::to_string(p.points)},
                            {"rbwKHz", Number(p.rbwKHz)},
                            {"powerDBm", "-10"},
                            {"antennaGroups", GroupsText(p.groups)},
                            {"algoMatFile", p.name + ".mat"}});
}

// Unlike the step-CW rows, these have no point count or resolution bandwidth; sweep time and
// maximum delay are fixed.
std::string ProfileSql(const ChirpProfile& p)
{
    return RowsSql(p.name, {{"SamplingMode", "CHIRP"},
                            {"freqStartGHz", Number(p.startGHz)},
                            {"freqStopGHz", Number(p.stopGHz)},
                            {"sweepTimeUs", "5000"},
                            {"maxDelayUs", "0.5"},
                            {"powerDBm", "-10"},
                            {"antennaGroups", GroupsText(p.groups)},
                            {"algoMatFile", p.name + ".mat"}});
}

StepCwProfile TwoGroupsOneBoard()
{
    StepCwProfile p;
    p.name = "Sensor";
    p.groups = {{{0}, {1, 2}}, {{3}, {5, 6, 7}}};
    return p;
}

// Receive ports 25, 26, 27 and 29 are local ports 1, 2, 3 and 5 of the second chip under Arm's 24c
// + p mapping. Each group's transmit port is therefore on chip 0 and its reference port on chip 1.
StepCwProfile TwoGroupsTwoBoards()
{
    StepCwProfile p;
    p.name = "Sensor";
    // Ports 4 and 28 carry the chips' shared LO.
    p.groups = {{{0}, {1, 25, 26}}, {{3}, {2, 27, 29}}};
    return p;
}

std::string MakeRecordingSet(const std::string& folder, const std::string& name, int boards,
                             const std::vector<std::string>& profileSql, DbFixtures::ParameterRows extra,
                             bool internalTuner, bool loCalibration)
{
    // Each insert goes to the front, so the rows end up as usePremadeSweepBuild, then the
    // calibration rows when asked for, then the caller's extra rows.
    if (loCalibration) {
        const DbFixtures::ParameterRows calibration = DbFixtures::CalibrationGeneralParameters();
        extra.insert(extra.begin(), calibration.begin(), calibration.end());
    }
    extra.insert(extra.begin(), {"usePremadeSweepBuild", "1"});
    DbFixtures::DeviceSetContent content = DbFixtures::RecordingDeviceContent(boards, extra);
    // Either flag turns on the internal tuner. The calibration bands SQL goes in before the
    // profiles' SQL.
    if (internalTuner || loCalibration) DbFixtures::UseInternalTuner(content.rows, boards);
    if (loCalibration) {
        for (DbFixtures::ChipTables& chip : content.chips) DbFixtures::AddCalibrationPlan(chip);
        content.sql.push_back(DbFixtures::CalibrationBandsSql(boards));
    }
    content.sql.insert(content.sql.end(), profileSql.begin(), profileSql.end());
    return DbFixtures::MakeDeviceSet(folder, name, boards, content);
}

void PrepareChip(SoftBoard::Chip& chip)
{
    // Few, long exchanges: a frame's pages run in a handful of status polls.
    chip.Interpret({1u << 20, 1ull << 40});
    // Each of the three status addresses is scripted to read back 3.
    for (uint32_t status : {0x004Au, 0x50C7u, 0x40C7u})
        chip.ScriptReads(status, {3});
}

namespace {

// Points both the settings folder and the database folder at the rig folder, and ignores requests
// to attach a device database, so the accessor finds the set that MakeRecordingSet wrote there.
class RigFolder : public Korvat::Interface::IDataAccessor {
public:
    explicit RigFolder(std::string folder) : folder_(std::move(folder)) {}
    std::string GetSettingFolder() const override { return folder_; }
    std::string GetDbFolder() const override { return folder_; }
    void AttachDeviceDb(const std::string&) override {}

private:
    std::string folder_;
};

}  // namespace

// dir is declared before services and is therefore built first, which lets the body call Folder().
// The set is written before Database is opened on the folder, and each chip is prepared before the
// bus moves into the accessor.
BoardsRig::BoardsRig(const RigOptions& options) : services(options.keys)
{
    const int boards = options.boards;
    MakeRecordingSet(Folder(), "Soft", boards, options.profileSql, options.extra, options.internalTuner);
    services.services.dataAccessor = std::make_shared<RigFolder>(Folder());
    Database::GetInstance()->Init_(Folder());
    auto owned = std::make_unique<SoftBoard::Bus>();
    for (int i = 0; i < boards; ++i) {
        SoftBoard::BoardSpec spec;
        // One board makes the device of its type; several make the device
        // that the global table lists by their uids.
        spec.strings[0] = boards == 1 ? "uid-1" : DbFixtures::DeviceBoardUid("Soft", i);
        if (boards == 1) spec.strings[2] = "Soft";
        boardIds.push_back(owned->AddBoard(spec));
        PrepareChip(owned->GetBoard(boardIds.back()).GetChip());
    }
    // The pointer is taken before the move. It stays usable only because the accessor keeps the
    // bus alive; the rig does not own it.
    bus = owned.get();
    // Lock files in the rig's own folder: rigs run in parallel processes.
    accessor = std::make_shared<Korvat::Device::DeviceAccessor>(
        services.services, nullptr, new Korvat::Device::FileDeviceLocker(services.services, Folder()), std::move(owned),
        DbFixtures::RootKeys().publicKeyText);
}

// Releases the rig's reference to the accessor before the other members are destroyed. The bus and
// boards go with the accessor unless another holder of the shared pointer keeps it alive.
BoardsRig::~BoardsRig()
{
    accessor.reset();
}

Korvat::Id BoardsRig::StartDevice()
{
    const std::vector<Korvat::Id> devices = accessor->GetDevices(true);
    // Any count other than exactly one listed device throws, and the message carries the count.
    if (devices.size() != 1) throw std::runtime_error("expected one device, found " + std::to_string(devices.size()));
    accessor->Connect(devices[0]);
    accessor->Start(devices[0]);
    return devices[0];
}

// These are pointers into boards owned by the bus, so they stay valid only while the accessor
// lives. They follow boardIds order, so index c is the chip that Arm maps to ports 24c + p.
std::vector<SoftBoard::Chip*> BoardsRig::Chips() const
{
    std::vector<SoftBoard::Chip*> chips;
    for (const Korvat::Id& id : boardIds) chips.push_back(&bus->GetBoard(id).GetChip());
    return chips;
}

// Frees every program that Arm read. The scenes set on the chips refer to these pages, so those
// scenes must not run after this object is gone.
CachedScenes::~CachedScenes()
{
    for (std::vector<SeqPage*>& pages : programs_)
        CompiledCodeSerializer::FreeProgram(pages);
}

int CachedScenes::Arm(const std::string& folder, const Korvat::Recording::SamplingParams& sampling,
                      const std::vector<SoftBoard::Chip*>& chips)
{
    const std::regex codeFile(".*_chip([0-9]+)_CompiledCode\\.bin");
    // Keeps one page list per chip. A chip with several cache files gets their pages appended in
    // the order the directory lists them.
    std::vector<std::vector<SoftBoard::ScenePage>> pagesOfChip(chips.size());
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::smatch match;
        const std::string file = entry.path().filename().string();
        if (!std::regex_match(file, match, codeFile)) continue;
        const auto chip = std::stoul(match[1].str());
        // Files for a chip index beyond the given chips are skipped without a failure, and so are
        // files shorter than the header.
        if (chip >= chips.size()) continue;
        const std::string bytes = TestSupport::ReadFile(entry.path().string());
        CompiledCodeCacheKey::Digest key{};
        // The key follows the magic and the format version.
        if (bytes.size() < CompiledCodeSerializer::kHeaderBytes) continue;
        std::copy_n(bytes.begin() + 12, key.size(), key.begin());
        std::istringstream in(bytes);
        std::vector<SeqPage*> pages;
        std::string reason;
        // A file that fails to read adds a non-fatal failure with the reader's reason and is left
        // out of the count, while the other files still arm.
        if (!CompiledCodeSerializer::ReadCacheFile(in, key, {1 << 20, 1 << 20}, pages, reason)) {
            ADD_FAILURE() << file << ": " << reason;
            continue;
        }
        for (SeqPage* page : pages) pagesOfChip[chip].push_back(SoftBoard::PageOf(*page));
        programs_.push_back(std::move(pages));
        ++files;
    }
    // Every chip gets a scene, even one with no pages. For example, chip 1's local port 3 maps to
    // global port 27, which Tone then uses.
    for (std::size_t c = 0; c < chips.size(); ++c) {
        const int base = 24 * static_cast<int>(c);
        chips[c]->SetScene(SoftBoard::MapScene(pagesOfChip[c], sampling, [base](int p) { return base + p; }, Tone));
    }
    return files;
}

// In each group the last receive port is the reference and is never read as a pair; every transmit
// port pairs with each other receive port. In TwoGroupsOneBoard, group 0 reads only (0, 1),
// expected as Tone(f, 0, 1) / Tone(f, 0, 2). A size mismatch stops the whole check, because
// ASSERT_EQ returns from this function.
void ExpectSceneRatios(const std::vector<Group>& groups, std::size_t frequencies, const PairReader& read)
{
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        const int reference = group.rx.back();
        for (int tx : group.tx) {
            for (int rx : group.rx) {
                if (rx == reference) continue;
                const std::vector<std::complex<double>> got = read(tx, rx);
                ASSERT_EQ(got.size(), frequencies) << "pair " << tx << " " << rx;
                for (std::size_t f = 0; f < frequencies; ++f) {
                    const int fi = static_cast<int>(f);
                    const int gi = static_cast<int>(g);
                    const std::complex<double> want = Tone(fi, gi, rx) / Tone(fi, gi, reference);
                    EXPECT_LT(std::abs(got[f] - want), 1e-3 * std::abs(want))
                        << "group " << g << " pair " << tx << " " << rx << " frequency " << f << ": " << got[f]
                        << " want " << want;
                }
            }
        }
    }
}

}  // namespace BoardScene
