#pragma once

#include <tuple>
#include <vector>

#include "Libraries/KorvatUtils/Impl/EnumNames.h"
#include "Libraries/Recorder/Impl/IPhasorLoader.h"
#include "Libraries/Recorder/Impl/IPhasorSaver.h"

namespace Korvat::Recording {

class ModeEnumNames : public Korvat::EnumNames<PhasorLoaderConfig::Mode, std::tuple<>> {
public:
    using EnumNames::EnumNames;
};

class FormatEnumNames : public Korvat::EnumNames<PhasorFileFormat, std::tuple<>> {
public:
    using EnumNames::EnumNames;
};

// The rows of the two tables; the saver's and the loader's sources each
// build their own instances from them.
inline std::vector<ModeEnumNames::Row> ModeEnumRows()
{
    return {
        {PhasorLoaderConfig::PhasorFiles, "PhasorFiles", "", {}},
        {PhasorLoaderConfig::ZeroPhasors, "ZeroPhasors", "", {}},
    };
}

inline std::vector<FormatEnumNames::Row> FormatEnumRows()
{
    return {
        {PhasorFileFormat::Txt, "Txt", "", {}},
        {PhasorFileFormat::Mat, "Mat", "", {}},
    };
}

}  // namespace Korvat::Recording
