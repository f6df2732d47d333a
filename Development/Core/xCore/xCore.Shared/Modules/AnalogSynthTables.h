#pragma once

#include <string>

#include "Core/xCore/xCore.Shared/Database/TableBase.h"

// The analog synthesizer's numeric tables of an instrument namespace. The
// three frequency-plan tables are per board: their names start with the
// board's alias prefix.

// The frequency plan per LO frequency.
class LOGEN_TABLE : public TableBase {
public:
    LOGEN_TABLE(Database* database, const std::string& nameSpace, const std::string& prefix);
    ~LOGEN_TABLE() override;
};

// The VCO of each PLL per PLL frequency.
class PLL_TABLE : public TableBase {
public:
    PLL_TABLE(Database* database, const std::string& nameSpace, const std::string& prefix);
    ~PLL_TABLE() override;
};

// The loop bandwidth per VCO and capacitor.
class Lbw_TABLE : public TableBase {
public:
    Lbw_TABLE(Database* database, const std::string& nameSpace, const std::string& prefix);
    ~Lbw_TABLE() override;
};

// The transmit image coefficients per LO, in MHz; one table per instrument.
class IqCalibration_TABLE : public TableBase {
public:
    IqCalibration_TABLE(Database* database, const std::string& nameSpace);
    ~IqCalibration_TABLE() override;
};
