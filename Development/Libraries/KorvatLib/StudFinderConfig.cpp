/*
 * Fills the stud-finder settings from a value tree: LoadFrom hands each of the six records to
 * Xalgo::StructBase::GetStructValue under its file name, then reads the three positions directly.
 * Each record's ConvFromDynamic reads its fields by name. The correlation record reads its groups
 * list by hand, one group per item in order. Errors are thrown as plain C strings, so callers
 * catch const char*.
 */
#include "Libraries/KorvatLib/StudFinderConfig.h"

#include "Core/Algo/Source/XalgoError.h"

namespace Korvat {

namespace {

// The message pointer itself is thrown, not an exception object, so it is caught as const char*
// like the engine's other texts.
[[noreturn]] void Fail(const char* text)
{
    throw text;
}

// An antenna-group list: a cell array whose items replace the list's
// elements in order; the list grows but never shrinks.
void ReadGroups(Xalgo::DynamicObjContainer& tree, const char* name, Xalgo::CellArray<Xalgo::XMat<double>>& groups)
{
    // A missing field leaves the list as it was; it is not cleared.
    if (!tree.HasField(name))
        return;
    tree.GetObjValue(name, groups);
}

}  // namespace

void struct_NNCfg::ConvFromDynamic(Xalgo::DynamicObjContainer& tree)
{
    GetObjValue(tree, "x1_step1_xoffset", x1_step1_xoffset);
    GetObjValue(tree, "x1_step1_gain", x1_step1_gain);
    GetObjValue(tree, "x1_step1_ymin", x1_step1_ymin);
    GetObjValue(tree, "b1", b1);
    GetObjValue(tree, "IW1_1", IW1_1);
    GetObjValue(tree, "b2", b2);
    GetObjValue(tree, "L2W_1", L2W_1);
    GetObjValue(tree, "matTimeIdx", matTimeIdx);
    GetObjValue(tree, "a2Threshold", a2Threshold);
    ReadGroups(tree, "antGroups", antGroups);
}

void struct_maxIntensitySumCfg::ConvFromDynamic(Xalgo::DynamicObjContainer& tree)
{
    GetObjValue(tree, "maxTimeIdx", maxTimeIdx);
    ReadGroups(tree, "antGroups", antGroups);
}

void struct_correlationGroupCfg::ConvFromDynamic(Xalgo::DynamicObjContainer& tree)
{
    GetObjValue(tree, "name", name);
    GetObjValue(tree, "percentageThreshold", percentageThreshold);
    GetObjValue(tree, "corrThreshold", corrThreshold);
    GetObjValue(tree, "lambda", lambda);
    GetObjValue(tree, "antIndices", antIndices);
    GetObjValue(tree, "ants", ants);
    GetObjValue(tree, "std_idx", std_idx);
    GetObjValue(tree, "final_idx", final_idx);
    GetObjValue(tree, "corr_idx", corr_idx);
}

void struct_correlationCfg::ConvFromDynamic(Xalgo::DynamicObjContainer& tree)
{
    GetObjValue(tree, "globalPercentage", globalPercentage);
    GetObjValue(tree, "doLeakage", doLeakage);
    GetObjValue(tree, "cancelLeakageTd", cancelLeakageTd);
    GetObjValue(tree, "doSpecialLeakage", doSpecialLeakage);
    // Without a groups field the groups already held stay unchanged.
    if (!tree.HasField("groups"))
        return;
    // Fields can only be looked up in a struct-mode tree; any other mode throws the wrong-mode
    // text.
    if (tree.mode != Xalgo::DynamicObjContainer::StructMode)
        Fail(Xalgo::Msg::kWrongMode);
    // A struct array of more than one element is stored as another type and
    // is refused here; a single struct has no items and empties the list.
    Xalgo::DynamicObjContainer& list = tree.getTypedObject<Xalgo::DynamicObjContainer>(*tree.fields.find("groups"));
    // Resizing keeps existing groups and overlays them, so a field an item lacks keeps the old
    // group's value. Groups past the item count are dropped, and new ones start from defaults.
    groups.resize(list.items.size());
    for (std::size_t i = 0; i < list.items.size(); ++i)
        groups[i].ConvFromDynamic(list.GetObj<Xalgo::DynamicObjContainer>(i));
}

void StudFinderSettings::LoadFrom(Xalgo::DynamicObjContainer& file)
{
    Xalgo::StructBase::GetStructValue(file, "studNN", studNNCfg);
    Xalgo::StructBase::GetStructValue(file, "stud90NN", stud90NNCfg);
    Xalgo::StructBase::GetStructValue(file, "metalStudNN", metalStudNNCfg);
    Xalgo::StructBase::GetStructValue(file, "corrCalib", corrCalibCfg);
    Xalgo::StructBase::GetStructValue(file, "corrSufrace", corrSurfaceCfg);
    Xalgo::StructBase::GetStructValue(file, "maxIntensitySumCfg", maxIntensitySumCfg);
    // The positions are plain fields of the file, so they are read with GetObjValue rather than as
    // records.
    file.GetObjValue("StudFinderPositionX", studFinderPositionX);
    file.GetObjValue("StudFinderPositionY", studFinderPositionY);
    file.GetObjValue("StudFinderPositionZ", studFinderPositionZ);
}

}  // namespace Korvat
