// Antenna exclusion passes every pair on whatever the selection settings say,
// and the autofocus reset clears the record it is handed.

#include <gtest/gtest.h>

#include <complex>

#include "Algorithms/Online/ImagingModel.h"

namespace {

using Cx = std::complex<double>;

TEST(AntennaExclusion, NoPairIsRemovedWhateverTheSelection)
{
    XMat<Cx> S(3, 2);
    S << Cx(1, 2), Cx(3, 4), Cx(5, 6), Cx(7, 8), Cx(9, 0), Cx(0, 1);
    XMat<double> pairs(3, 2);
    pairs << 1, 2, 1, 3, 2, 3;
    struct_Cfg Cfg;
    Cfg.Common.use_only_specific_antennas = XMat<double>(1.0);
    Cfg.Common.dont_use_specific_antennas = XMat<double>(3.0);
    Cfg.Common.use_only_specific_pairs = XMat<double>(2.0);
    Cfg.Common.dont_use_specific_pairs = XMat<double>(1.0);
    EXPECT_TRUE(Func_RemoveUnusedAntennas(S, XMat<double>(2.0), pairs, Cfg) == S);
    const XMat<Cx> asPairs = pairs.cast<Cx>();
    EXPECT_TRUE(Func_RemoveUnusedAntennas(asPairs, XMat<double>(), pairs, Cfg) == asPairs);
}

TEST(AutofocusReset, ClearsTheCentreOfTheRecordHandedIn)
{
    struct_AfDb db;
    db.Aux.f_center = 6.5e9;
    struct_AfDb& back = Autofocus_Clear(db, struct_Cfg(), struct_C(), 0, 6e9);
    EXPECT_EQ(&back, &db);
    EXPECT_EQ(db.Aux.f_center, 0);
}

} // namespace
