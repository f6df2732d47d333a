#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Database/DatabaseTable.h"

class ITuneFrequencyCommand;

// One band of a multi-band instrument, MHz, the end exclusive.
struct FrequencyRangeInfo {
    double start = 0;
    double end = 0;
    std::string appId;
    // The command serving the band; empty as read from the table.
    ITuneFrequencyCommand* command = nullptr;  // not owned
};

// "MultiBandFrequencyRangeTable" of an instrument database: the bands, each
// with the application id of the tune-frequency command that serves it. The
// columns are read by name, so a stored table may order them as it likes.
class MultiBandFrequencyRangeTable : public DatabaseTable {
public:
    // Attaches the namespace and prepares the statements: a database without
    // the table raises the database's error.
    explicit MultiBandFrequencyRangeTable(const std::string& nameSpace);
    ~MultiBandFrequencyRangeTable() override;

    // Every row in the order the table returns them; no row gives no band.
    std::vector<std::shared_ptr<FrequencyRangeInfo>> GetAllFrequencyRangeInfo();
};
