#pragma once

#include <string>

#include "dbfixtures/ChipDb.h"
#include "dbfixtures/SweepDb.h"

// What the LO leakage calibration reads, on top of the device database with
// the internal tuner (DeviceDb.h, SweepDb.h). Documented values:
// - general parameters (CalibrationGeneralParameters): cal_enable 1 (the
//   analog synthesizers then write the stored pairs at every tune),
//   cal_GetDebuggingData 0, cal_recordingTime_us 10, cal_ncoTx 2,
//   cal_ncoRx 10 / 9, cal_cic_decimationFactor 4 (samples at 640 / 96 MHz,
//   66 per step: 11 whole periods of the receive tone), ReferenceClockInGHz
//   0.04, cal_Nconstellation 5, cal_txPower 10,
//   cal_enableLoopback 1, cal_txPort 22, cal_rxPort 23, cal_SanityCheck 0;
//   "cal_txGain" and "Config.TX_MR_FixedVal" absent (both default);
// - "MultiBandFrequencyRangeTable" (CalibrationBandsSql): chip 0's
//   "M000_TuneFrequency" from 6010 to 6100 MHz and chip 1's from 6000 to
//   6100 MHz, in place of every other row: both give the LOs 6.0, 6.08 and
//   6.16 GHz; every chip from 1 up gets a P"MedusanInitTable" of chip 0's
//   "40E2:0009" row;
// - frequency plan (AddCalibrationPlan): those LOs in band 3 with PLL 0 at
//   twice the LO (12.0, 12.16, 12.32 GHz), PLL 1 off, and their PLL rows
//   (VCO 1, capacitor 4, as the 8.001 GHz row).
namespace DbFixtures {

ParameterRows CalibrationGeneralParameters();
std::string CalibrationBandsSql(int chips);
void AddCalibrationPlan(ChipTables& tables);

}  // namespace DbFixtures
