#pragma once

#include <array>
#include <string>
#include <vector>

#include "modules/ChipRig.h"

namespace CommandTest {

// The per-port gain tables and the step tables of the gain commands, as SQL.
// Step tables "M0_RxGain_TABLE" (steps 0 to 11: rxGain = step, hiGain = 1
// from step 6) and "M0_TxGain_TABLE" (steps 0 to 14: paGain = step / 5,
// drvGain = step).
struct GainTables {
    // TxPort, RxPort, Freq_start_MHz, Freq_stop_MHz, RxGain; the default row
    // (-1, -1, -1, -1, rxDefault) comes first unless rxDefault is absent.
    std::vector<std::array<double, 5>> rxRows;
    // TxPort, Freq_start_MHz, Freq_stop_MHz, TxGain; default row
    // (-1, -1, -1, txDefault).
    std::vector<std::array<double, 4>> txRows;
    bool rxDefaultRow = true;
    bool txDefaultRow = true;
    double rxDefault = 0;
    double txDefault = 0;

    std::vector<std::string> Sql() const;
};

// One chip "Chip_0" with its TR module "M0_tr", its TX lineup "M0_tx", ports
// 0 to 47 on chip 0 (port p at index p mod 24) and the receive and transmit
// gain commands "M0_RxGain" and "M0_TxGain" (TxLineupModule=M0_tx).
struct GainRig : ChipTest::ChipRig {
    explicit GainRig(const std::string& policy);
    void General(const std::string& key, const std::string& value) { rows.generalParameters.emplace_back(key, value); }
    // Writes the tables and builds the model.
    IInstrumentModel& Build(const GainTables& tables);
};

}  // namespace CommandTest
