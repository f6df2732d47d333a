/*
 * Supplies what sweep builds read on top of the device database: general parameters, sweep tables,
 * LO rows for the chips' frequency plans, in-place edits of device model rows, and recording
 * profiles. RecordingDeviceContent ties these together. It patches DeviceContent and appends one
 * SQL script that runs after the device's scripts, so its parameter rows replace same-named keys,
 * e.g. N_averaging_max 16 becomes 64.
 */
#include "dbfixtures/SweepDb.h"

#include <algorithm>
#include <cstdio>

#include "dbfixtures/DbFixtures.h"

namespace DbFixtures {

// For chips = 3 the list also gets MC_RX_LO_transmission_port 4 and MC_RxLO_Order "0,1,2". Fewer
// than two chips get neither key.
ParameterRows SweepGeneralParameters(int chips)
{
    ParameterRows rows = {
        // Sampling limits of step CW and chirp.
        {"DigitalPllCloclInMhz", "640"},
        {"RBW_Mhz_min", "0.001"},
        {"RBW_Mhz_max", "1.0"},
        {"N_averaging_max", "64"},
        {"N_window_min", "12"},
        {"N_window_max_desired", "64"},
        {"N_window_max_absolute", "256"},
        {"m_cicDecimationRatio_max", "32"},
        {"m_cicDecimationRatio_min", "1"},
        {"FixedWindow_cicDecimationRatio", "8"},
        {"FixedWindow_recording_N_window", "24"},
        {"TPT_per_stream_desired_Mhz", "2"},
        {"IF_rolloff", "0.2"},
        {"IF_tolerance", "0.5"},
        {"PllStabilizationTimeInUs", "20"},
        {"chirp_subBand_Mhz", "100"},
        {"chirp_maxNco_Mhz", "60"},
        {"chirp_minNco_Mhz", "-60"},
        {"chirp_samplesPrefixGuard", "8"},
        {"chirp_samplesSuffixGuard", "8"},
        {"chirp_txRate_Mhzus", "2"},
        // The sweep builder's keys.
        {"GainPolicy", "3"},
        {"SeqCodeBackwardCompetability", "1"},
        {"MultichipUseExtRF", "1"},
        {"usePremadeSweepBuild", "0"},
        {"ReorderFreqs", "0"},
        {"ExecChipByChip", "0"},
        {"PowerToGainStepMode", "0"},
        {"powerOffset", "20"},
        {"freqSlopeDb", "7"},
        {"freqZeroAttInMhz", "6000"},
        {"GetDebuggingData", "0"},
        {"cal_enable", "0"},
        {"ReadChipTemperature", "0"},
        {"mcUseParallelUSBTransactions", "0"},
        {"EndOfProgramReducePower", "0"},
    };
    if (chips >= 2) {
        std::string order;
        for (int c = 0; c < chips; ++c)
            order += (c > 0 ? "," : "") + std::to_string(c);
        rows.emplace_back("MC_RX_LO_transmission_port", "4");
        rows.emplace_back("MC_RxLO_Order", order);
    }
    return rows;
}

std::string SweepTablesSql()
{
    // Antennas 0 to 47 each map to the port of the same number.
    std::string antennas;
    for (int a = 0; a < 48; ++a)
        antennas += "INSERT INTO AntennaToPortMappingTable VALUES(" + std::to_string(a) + ", " + std::to_string(a) + ");";
    // PowerToGainStepTable has no IF NOT EXISTS, so the script runs once per file. The band table
    // uses IF NOT EXISTS and INSERT OR IGNORE because the device's command script may already hold
    // the 2000 MHz row.
    return "CREATE TABLE PowerToGainStepTable(Freq NUMERIC PRIMARY KEY, GainStep NUMERIC);"
           "INSERT INTO PowerToGainStepTable VALUES(0, 3), (3000, 7.9), (6000, 14), (9000, 17);"
           "CREATE TABLE IF NOT EXISTS MultiBandFrequencyRangeTable(StartFrequencyInMHz NUMERIC PRIMARY KEY, "
           "EndFrequencyInMHz NUMERIC, TuneFrequencyCommandAppID TEXT);"
           "INSERT OR IGNORE INTO MultiBandFrequencyRangeTable VALUES(2000, 12000, 'M000_TuneFrequency');"
           "CREATE TABLE TxGainPerPort_TABLE(txport INTEGER, Freq_start_MHz NUMERIC, Freq_stop_MHz NUMERIC, "
           "TxGain NUMERIC, Optional NUMERIC);"
           "INSERT INTO TxGainPerPort_TABLE VALUES(-1, -1, -1, 10, 0), (0, 2000, 7000, 12, 0);"
           "CREATE TABLE RxGainPerPort_TABLE(txport INTEGER, rxport INTEGER, Freq_start_MHz NUMERIC, "
           "Freq_stop_MHz NUMERIC, RxGain NUMERIC);"
           "INSERT INTO RxGainPerPort_TABLE VALUES(-1, -1, -1, -1, 11), (0, 1, 2000, 7000, 20);"
           "CREATE TABLE IF NOT EXISTS AntennaToPortMappingTable(Antenna INTEGER, Port INTEGER);" +
           antennas;
}

void AddSweepTables(const std::string& path, int chips)
{
    ExecSql(path, GeneralParametersSql(SweepGeneralParameters(chips)) + SweepTablesSql());
}

// Extra rows follow the sweep defaults, so the merge in GeneralParametersSql lets an extra key
// override the default of the same name.
DeviceSetContent RecordingDeviceContent(int boards, const ParameterRows& extra)
{
    DeviceSetContent content = DeviceContent(boards);
    UsePerPortGainRows(content.rows, boards);
    for (ChipTables& chip : content.chips)
        for (const auto& row : SweepLogenRows()) chip.logen.push_back(row);
    ParameterRows parameters = SweepGeneralParameters(boards);
    parameters.insert(parameters.end(), extra.begin(), extra.end());
    content.sql.push_back(GeneralParametersSql(parameters) + SweepTablesSql());
    return content;
}

// The explicit points and the grids from 2800 and 6400 MHz share 3200 MHz. Sorting first is needed
// because unique only drops adjacent copies, which leaves 22 rows. The first column is the LO in
// GHz (3040 gives 3.04), and the other five columns are the same in every row.
std::vector<std::array<double, 6>> SweepLogenRows()
{
    std::vector<std::array<double, 6>> rows;
    std::vector<int> mhz = {3000, 3100, 3200, 3300, 3400, 3500, 6500};
    // The internal tuner's LOs lie on an 80 MHz grid (twice the reference).
    for (int lo = 2800; lo <= 3680; lo += 80) mhz.push_back(lo);
    for (int lo = 6400; lo <= 6640; lo += 80) mhz.push_back(lo);
    std::sort(mhz.begin(), mhz.end());
    mhz.erase(std::unique(mhz.begin(), mhz.end()), mhz.end());
    for (int lo : mhz) rows.push_back({lo / 1000.0, 3, 8.001, 1, 0, 0});
    return rows;
}

// A TxGain row whose parameter text is already set is left as it is; only an empty one gets the
// lineup name.
void UsePerPortGainRows(ModelRows& rows, int chips)
{
    for (int c = 0; c < chips; ++c) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "M%03d_", c);
        const std::string p = prefix;
        for (auto& row : rows.sequencerCommands)
            if (row[0] == p + "TxGain" && row[3].empty()) row[3] = "TxLineupModule=" + p + "TxLineup";
    }
}

// The whole row is replaced but its AppID is kept, so anything naming P"TuneFrequency", such as
// the band table, now reaches the internal tuner. Chips without such a row are unchanged.
void UseInternalTuner(ModelRows& rows, int chips)
{
    for (int c = 0; c < chips; ++c) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "M%03d_", c);
        const std::string p = prefix;
        for (auto& row : rows.sequencerCommands)
            if (row[0] == p + "TuneFrequency")
                row = {p + "TuneFrequency", "InternalTuneFrequencyCommand", "",
                       "NCOStartBandFrequencyInMHz=100;NCOBandWidthFrequencyInMHz=200;AnalogSynth=" + p +
                           "AnalogSynth;DigitalSynth1=" + p + "DigitalSynth1;DigitalSynth2=" + p +
                           "DigitalSynth2;PortStateCommand=SetPortState",
                       ""};
    }
}

namespace {

// One Ports-type group that transmits on port 0. masterChip is set only when withMaster is true;
// otherwise it keeps its default.
Korvat::RecordingCommonProfile SweepPortGroup(std::vector<int> rx, bool withMaster)
{
    Korvat::RecordingCommonProfile common;
    common.txRxGroupType = Korvat::Ports;
    Korvat::TxRxGroup group;
    group.txList = {0};
    group.rxList = std::move(rx);
    if (withMaster) group.masterChip = 0;
    common.txRxGroups = {group};
    common.powerOut_Dbm = -10;
    return common;
}

Korvat::RecordingProfile SweepStepCwProfile(std::vector<int> rx, bool withMaster)
{
    Korvat::StepCwProfile stepCw;
    stepCw.frequencyVector = std::vector<double>{3.0, 6.5};
    stepCw.rbw_Khz = 80;
    stepCw.commonProfile = SweepPortGroup(std::move(rx), withMaster);
    Korvat::RecordingProfile profile;
    profile.samplingPolicy = Korvat::FAST_STEP_CW;
    profile.sweepProfile = stepCw;
    return profile;
}

}  // namespace

Korvat::RecordingProfile StepCwProfileOneChip()
{
    return SweepStepCwProfile({1, 2}, false);
}

Korvat::RecordingProfile StepCwProfileTwoChips()
{
    // Receive ports 25 and 26 are ports 1 and 2 of chip 1 (24 + 1 and 24 + 2), so this group spans
    // two chips and names chip 0 master.
    return SweepStepCwProfile({1, 25, 26}, true);
}

Korvat::RecordingProfile ChirpProfileInternalTuner()
{
    Korvat::ChirpProfile chirp;
    chirp.frequencyRange.startFreq = 62.0;
    chirp.frequencyRange.stopFreq = 63.0;
    chirp.maxSweepTime_us = 5000;
    chirp.maxDelay_us = 0.5;
    chirp.commonProfile = SweepPortGroup({1, 2}, false);
    Korvat::RecordingProfile profile;
    profile.samplingPolicy = Korvat::CHIRP;
    profile.sweepProfile = chirp;
    return profile;
}

}  // namespace DbFixtures
