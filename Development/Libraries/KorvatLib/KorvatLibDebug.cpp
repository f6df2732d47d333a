/*
 * Builds a dictionary of text values describing the stud finder's last decisions and surface
 * checks, read from the session's KorvatLibImpl fields. GetDebugDictionary formats each field
 * through small helpers: Real writes doubles with 17 significant digits, Integer writes integers
 * in the global locale, Flag writes booleans as "1" or "0", and two list helpers format the
 * correlation groups and the set network flags. The dictionary only reads session state.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibImpl.h"

namespace Korvat {

namespace {

std::string Real(double value)
{
    char text[64];
    // Seventeen significant digits let an IEEE double be read back exactly; for example, 0.1
    // writes as "0.10000000000000001". The 64-character buffer holds the sign, the point and the
    // exponent too.
    std::snprintf(text, sizeof text, "%.*g", 17, value);
    return text;
}

// Decimal, grouped as the application's global locale groups digits (the
// classic locale, by default, does not).
std::string Integer(int64_t value)
{
    std::ostringstream text;
    text.imbue(std::locale());
    text << value;
    return text.str();
}

std::string Flag(bool value)
{
    return value ? "1" : "0";
}

std::string GroupDetails(const struct_correlationCfg& cfg)
{
    std::string text;
    for (const auto& group : cfg.groups)
        text += group.name + ": " + Integer(group.correlatingCount) + " / " + Integer(group.antIndices.rows()) + ". ";
    return text;
}

// Flags beyond the name table are named by their index.
std::string FlagNames(const std::vector<bool>& flags, const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            text += (i < names.size() ? names[i] : std::to_string(i)) + ", ";
    return text;
}

}  // namespace

std::unordered_map<std::string, std::string> KorvatLib::GetDebugDictionary()
{
    static const std::vector<std::string> regions{"L", "M", "R", "90L", "90M", "90R"};
    static const std::vector<std::string> studNames{"MM", "MR", "ML", "UM", "UR", "UL"};
    static const std::vector<std::string> names90{"LM", "ML", "RM", "MR"};
    const KorvatLibImpl& d = *impl_;
    std::unordered_map<std::string, std::string> dictionary;
    // Any index outside the table, including the session's initial -1, reads "Invalid"; for
    // example, 4 reads "90M".
    dictionary["SumMaxRegion"] = d.sumMaxRegion >= 0 && d.sumMaxRegion < static_cast<int32_t>(regions.size())
                                     ? regions[static_cast<std::size_t>(d.sumMaxRegion)]
                                     : "Invalid";
    dictionary["StudFinderPosition"] = Integer(d.studFinderPosition);
    dictionary["StudFinderTargetType"] = Integer(d.studFinderTargetType);
    dictionary["StudFindersuspectedPos"] = Integer(d.studFinderSuspectedPos);
    dictionary["StudFinderintensCentroid"] = Real(d.studFinderIntensCentroid);
    dictionary["StudFinderintensCentroid90"] = Real(d.studFinderIntensCentroid90);
    dictionary["isCalibSurface"] = Flag(d.isCalibSurface);
    dictionary["isImagingSurface"] = Flag(d.isImagingSurface);
    dictionary["lkgCorrelatingFrameCount"] = Integer(d.lkgCorrelatingFrameCount);
    dictionary["CalibSurface_details"] = GroupDetails(d.studFinder.corrCalibCfg);
    dictionary["ImagingSurface_details"] = GroupDetails(d.studFinder.corrSurfaceCfg);
    dictionary["stud_NN"] = FlagNames(d.studNNFlags, studNames);
    dictionary["stud_metal_NN"] = FlagNames(d.metalStudNNFlags, studNames);
    dictionary["stub_90_NN"] = FlagNames(d.stud90NNFlags, names90);
    // Without a block, or before its first pipe estimate, there is no
    // confidence: "0".
    const double confidence = d.imagingBlock ? d.imagingBlock->GetPipeConfidence() : 0.0;
    // A NaN confidence reads "0", the same as having no block.
    dictionary["PipeConfidenceFactor"] = std::isnan(confidence) ? "0" : Real(confidence);
    return dictionary;
}

}  // namespace Korvat
