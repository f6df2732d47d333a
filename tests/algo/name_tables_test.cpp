/*
 * Checks the engine's text-to-code tables: LookupSwitch answers an entered text with its code, and
 * any other text, including a different case of an entered one, with zero. LookupWindowName
 * matches "TRAPEZE" and "Hft116D" to their codes, and the size checks show that unknown lookups
 * add nothing to the tables.
 */
#include "Core/Algo/Source/EngineNameTables.h"

#include <gtest/gtest.h>

using namespace Xalgo;

TEST(EngineNameTables, LookupsAnswerUnknownTextsWithZero)
{
    struct Case { const switch_map* table; const char* text; int want; };
    for (const Case& c : {Case{&LayerKindTable(), "plane", 4}, Case{&LayerKindTable(), "Plane", 0},
                          Case{&LayerKindTable(), "sphere_low_medium", 2}, Case{&WindowNameTable(), "congauss", 8},
                          Case{&WindowNameTable(), "kaiser", 0},
                          Case{&SurfaceEquationTable(), "-(x-%d)*%d-(y-%d)*%d-(z-%d)*%d", 1},
                          Case{&SurfaceEquationTable(), "sphere", 0}, Case{&SurfaceEquationTable(), "plane", 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LookupSwitch(*c.table, c.text), c.want);
    }
    EXPECT_EQ(LookupWindowName("TRAPEZE"), smap_window_trapeze);
    EXPECT_EQ(LookupWindowName("Hft116D"), smap_window_hft116d);
    // Unknown texts are not entered.
    EXPECT_EQ(WindowNameTable().size(), 9u);
    EXPECT_EQ(LayerKindTable().size(), 5u);
}
