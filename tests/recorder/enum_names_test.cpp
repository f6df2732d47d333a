/*
 * Tests the string/enum lookup tables. The phasor mode and file-format tables must convert in both
 * directions, and matching must be exact. Extra names listed after a row's main name must work as
 * aliases. Duplicated strings or values must be refused while a table is built. Each local row is
 * written as value, name, a "|"-separated alias list, and a fourth field left empty.
 */
#include <gtest/gtest.h>

#include "support/ErrorOf.h"
#include "Libraries/KorvatUtils/Impl/EnumNames.h"
#include "Libraries/Recorder/Impl/PhasorEnumNames.h"

using TestSupport::ErrorOf;
using namespace Korvat;
using namespace Korvat::Recording;

namespace {

enum class Color : int { Red = 0, Green = 1, Blue = 2 };
using ColorNames = EnumNames<Color>;

}  // namespace

TEST(EnumNames, PhasorTablesConvertBothWays)
{
    const ModeEnumNames modes(ModeEnumRows());
    const FormatEnumNames formats(FormatEnumRows());
    EXPECT_EQ(modes.ToEnum("PhasorFiles"), PhasorLoaderConfig::PhasorFiles);
    EXPECT_EQ(modes.ToEnum("ZeroPhasors"), PhasorLoaderConfig::ZeroPhasors);
    EXPECT_EQ(modes.ToString(PhasorLoaderConfig::PhasorFiles), "PhasorFiles");
    EXPECT_EQ(formats.ToEnum("Txt"), PhasorFileFormat::Txt);
    EXPECT_EQ(formats.ToEnum("Mat"), PhasorFileFormat::Mat);
    EXPECT_EQ(formats.ToString(PhasorFileFormat::Txt), "Txt");
    // Format value 2 has no row in the format table, so converting it back to text throws instead
    // of giving a name.
    EXPECT_EQ(ErrorOf([&] { formats.ToString(PhasorFileFormat(2)); }), "Unknown enum value");
}

TEST(EnumNames, MatchIsExactAndCaseSensitive)
{
    const FormatEnumNames formats(FormatEnumRows());
    // Each string differs from "Mat" or "Txt" only by case or by a surrounding space, or is empty,
    // and each must be refused.
    for (const char* text : {"mat", "MAT", "txt", " Mat", "Mat ", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ErrorOf([&] { formats.ToEnum(text); }), "Unknown enum string");
    }
}

TEST(EnumNames, AliasesFollowTheNameAndAdjacentSeparatorsCountAsOne)
{
    // "r||crimson" has an empty slot between the separators. The check below shows it is not taken
    // as an alias, so "" does not map to Red. Green has no aliases at all.
    const ColorNames names({{Color::Red, "Red", "r||crimson", {}}, {Color::Green, "Green", "", {}}});
    EXPECT_EQ(names.ToEnum("r"), Color::Red);
    EXPECT_EQ(names.ToEnum("crimson"), Color::Red);
    EXPECT_EQ(names.ToString(Color::Red), "Red");
    EXPECT_EQ(ErrorOf([&] { names.ToEnum(""); }), "Unknown enum string");
}

TEST(EnumNames, DuplicatesFailWhileBuilding)
{
    struct Case {
        std::vector<ColorNames::Row> rows;
        const char* want;
    };
    for (const Case& c : {
             // The cases are an alias repeated within one row, an alias equal to its own name, an
             // alias equal to another row's name, and two rows sharing one enum value.
             Case{{{Color::Red, "Red", "r|r", {}}}, "Duplicated enum string"},
             Case{{{Color::Red, "Red", "Red", {}}}, "Duplicated enum string"},
             Case{{{Color::Red, "Red", "", {}}, {Color::Green, "Green", "Red", {}}}, "Duplicated enum string"},
             Case{{{Color::Red, "Red", "", {}}, {Color::Red, "Crimson", "", {}}}, "Duplicated enum value"},
         }) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(ErrorOf([&] { ColorNames names(c.rows); }), c.want);
    }
}
