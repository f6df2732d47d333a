// The front end's port-state overloads: the port-state command hands each
// chip a window of 24 entries of its long vectors.
#include <gtest/gtest.h>

#include "Core/xCore/xCore.Shared/Modules/TRModule.h"
#include "golden_il/IlPrinter.h"
#include "modules/ChipRig.h"

using ChipTest::ChipRig;
using ChipTest::ModuleRow;

TEST(FrontEnd, IteratorFormReadsTheTwentyFourEntriesFromItsStart)
{
    ChipRig rig;
    rig.rows.modules.push_back(ModuleRow("M0_tr", "TRModule"));
    rig.Build();
    TRModule& tr = rig.Module<TRModule>("M0_tr");

    // Two chips' worth: the second block differs in every port.
    std::vector<PortState> states(48, PORT_STATE_OFF);
    std::vector<Korvat::RFSource> sources(48, Korvat::RF_SOURCE_1);
    for (int p = 0; p < 24; ++p) {
        states[24 + p] = static_cast<PortState>(p % 4);
        sources[24 + p] = p < 12 ? Korvat::RF_SOURCE_0 : Korvat::RF_SOURCE_1;
    }
    const std::string second = PrintIl(*tr.SetPortState(std::vector<PortState>(states.begin() + 24, states.end()),
                                                        std::vector<Korvat::RFSource>(sources.begin() + 24, sources.end())));
    EXPECT_EQ(PrintIl(*tr.SetPortState(states.begin() + 24, sources.begin() + 24)), second);
    EXPECT_NE(PrintIl(*tr.SetPortState(states.begin(), sources.begin())), second);
}
