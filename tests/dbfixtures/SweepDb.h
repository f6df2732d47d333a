#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"
#include "dbfixtures/DbFixtures.h"
#include "dbfixtures/DeviceDb.h"

// What the recording block's sweep builds read of the instrument database,
// kept in this one place on top of the device database (DeviceDb.h). Later
// recording-block and calibration tests reuse it. Documented values:
// - general parameters (SweepGeneralParameters): the sampling limits of
//   step CW and chirp (clock 640 MHz, RBW 0.001 to 1 MHz, fixed window
//   24 at CIC 8), the builder's keys at their defaults (GainPolicy 3,
//   SeqCodeBackwardCompetability 1, MultichipUseExtRF 1, usePremadeSweepBuild
//   0, ReorderFreqs 0, PowerToGainStepMode 0 with powerOffset 20, freqSlopeDb
//   7 and freqZeroAttInMhz 6000, GetDebuggingData 0, cal_enable 0,
//   ExecChipByChip 0); with two or more chips also
//   MC_RX_LO_transmission_port 4 and MC_RxLO_Order "0,1,…";
// - "PowerToGainStepTable" (Freq MHz, GainStep): 0 → 3, 3000 → 7.9, 6000 →
//   14, 9000 → 17;
// - "MultiBandFrequencyRangeTable": one band 2000 to 12000 MHz tuned by
//   "M000_TuneFrequency";
// - "TxGainPerPort_TABLE" (txport, Freq_start_MHz, Freq_stop_MHz, TxGain,
//   Optional): the default row (-1, -1, -1, 10) and port 0 from 2000 to
//   7000 MHz at 12 dB;
// - "RxGainPerPort_TABLE" (txport, rxport, Freq_start_MHz, Freq_stop_MHz,
//   RxGain): the default row (-1, -1, -1, -1, 11) and the pair (0, 1) from
//   2000 to 7000 MHz at 20 dB;
// - "AntennaToPortMappingTable": antenna a on port a for 0 to 47;
// - recording profiles (port groups): StepCwProfileOneChip (ports, tx 0, rx
//   1 and 2, 3.0 and 6.5 GHz, -10 dBm, RBW 80 kHz), StepCwProfileTwoChips
//   (tx 0, rx 1, 25 and 26, master chip 0, same frequencies) and
//   ChirpProfileInternalTuner (tx 0, rx 1 and 2, 62 to 63 GHz, 5000 us, 0.5
//   us, -10 dBm; its device must tune with "InternalTuneFrequencyCommand").
namespace DbFixtures {

ParameterRows SweepGeneralParameters(int chips);
// Every table above except the general parameters, as SQL.
std::string SweepTablesSql();
// The general parameters and the tables written into the database file.
void AddSweepTables(const std::string& path, int chips);
// LO rows for each board's frequency plan (ChipTables::logen) so that the
// sweeps' frequencies tune: 3.0 to 3.5 GHz by 0.1, 6.5 GHz and the internal
// tuner's 80 MHz grid from 2.8 to 3.68 and 6.4 to 6.64 GHz; band 3, PLL 0 at
// 8.001 GHz as the chip tables' band-3 row.
std::vector<std::array<double, 6>> SweepLogenRows();
// Every chip's P"TuneFrequency" of the device rows becomes an
// InternalTuneFrequencyCommand over the chip's synthesizers (NCO start 100
// MHz, width 200, port states "SetPortState"), as the chirp profile needs.
void UseInternalTuner(ModelRows& rows, int chips);
// Every chip's P"TxGain" row without parameters gets "TxLineupModule=" P
// "TxLineup", which the per-port gain policies (1, 2) read.
void UsePerPortGainRows(ModelRows& rows, int chips);

// The device of `boards` boards (DeviceDb.h) that records: its frequency
// plans tune the sweeps' frequencies, and the sweep builder's parameters
// (with `extra` on top) and tables are in.
DeviceSetContent RecordingDeviceContent(int boards, const ParameterRows& extra = {});

Korvat::RecordingProfile StepCwProfileOneChip();
Korvat::RecordingProfile StepCwProfileTwoChips();
Korvat::RecordingProfile ChirpProfileInternalTuner();

}  // namespace DbFixtures
