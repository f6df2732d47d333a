#pragma once

#include <string>
#include <vector>

#include "Core/Algo/Source/StructBase.h"
#include "Core/Algo/Source/XMat.h"

// Stud-finder settings read from a profile's additional configuration file.
// Filling overlays: a field the tree lacks keeps its value. Value-tree
// failures are thrown as the engine throws them (plain texts).
namespace Korvat {

// One two-layer network applied to every antenna group: 2 * P inputs (the P
// peak magnitudes, then the P peak distances).
struct struct_NNCfg : private Xalgo::StructBase {
    Xalgo::XMat<double> x1_step1_xoffset;
    Xalgo::XMat<double> x1_step1_gain;
    double x1_step1_ymin = 0.0;
    Xalgo::XMat<double> b1;
    Xalgo::XMat<double> IW1_1;
    double b2 = 0.0;
    Xalgo::XMat<double> L2W_1;
    double matTimeIdx = 0.0;
    double a2Threshold = 0.0;
    // Each P x 2: transmit antenna, receive antenna per row.
    Xalgo::CellArray<Xalgo::XMat<double>> antGroups;

    void ConvFromDynamic(Xalgo::DynamicObjContainer& tree) override;
    friend class Xalgo::StructBase;
};

struct struct_maxIntensitySumCfg : private Xalgo::StructBase {
    double maxTimeIdx = 0.0;
    Xalgo::CellArray<Xalgo::XMat<double>> antGroups;

    void ConvFromDynamic(Xalgo::DynamicObjContainer& tree) override;
    friend class Xalgo::StructBase;
};

struct struct_correlationGroupCfg : private Xalgo::StructBase {
    std::string name;
    double percentageThreshold = 0.0;
    Xalgo::XMat<double> corrThreshold;
    double lambda = 0.0;
    Xalgo::XMat<double> antIndices;  // R x 2, 1-based rows of ants
    Xalgo::XMat<double> ants;        // A x 2 antenna pairs
    double std_idx = 0.0;
    double final_idx = 0.0;
    double corr_idx = 0.0;
    // Written by each evaluation, never read from a file.
    int correlatingCount = 0;

    void ConvFromDynamic(Xalgo::DynamicObjContainer& tree) override;
    friend class Xalgo::StructBase;
};

struct struct_correlationCfg : private Xalgo::StructBase {
    double globalPercentage = 0.0;
    bool doLeakage = false;
    bool cancelLeakageTd = false;
    bool doSpecialLeakage = false;
    std::vector<struct_correlationGroupCfg> groups;

    void ConvFromDynamic(Xalgo::DynamicObjContainer& tree) override;
    friend class Xalgo::StructBase;
};

// The six records and three positions of one stud-finder file, read in the
// file's variable order. Throws the engine's texts.
struct StudFinderSettings {
    struct_NNCfg studNNCfg;
    struct_NNCfg stud90NNCfg;
    struct_NNCfg metalStudNNCfg;
    struct_correlationCfg corrCalibCfg;
    struct_correlationCfg corrSurfaceCfg;
    struct_maxIntensitySumCfg maxIntensitySumCfg;
    Xalgo::XMat<double> studFinderPositionX;
    Xalgo::XMat<double> studFinderPositionY;
    double studFinderPositionZ = 0.0;

    void LoadFrom(Xalgo::DynamicObjContainer& file);
};

}  // namespace Korvat
