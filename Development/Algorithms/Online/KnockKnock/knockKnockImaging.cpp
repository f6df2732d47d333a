/*
 * Builds one knock-knock image from the averaged measurements and, on the final call, detects
 * studs on it. Generated data are prepared once per reset, before the check for empty
 * measurements. The state is initialised only once measurements arrive. The data matrix passes
 * through location mapping, optional packing, processing and mapping to the image. Packing
 * rewrites the map and the matrix together, so both stay consistent for the later steps.
 */
#include "Algorithms/Online/KnockKnock.h"
#include "Algorithms/Online/KnockKnock/KnockKnockStages.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace {

// Once per reset: the pair sets, the knock-knock delay window, and the engine's
// window widened to contain it.
void prepareGeneratedData(const struct_Cfg& Cfg, struct_GeneratedData& gd, const struct_C& C)
{
    // Round-trip delays: twice the optical depth over the vacuum velocity.
    gd.Knockknock.PairSelect = Knockknock_SelectPairs(XMat<double>(gd.Ants_Tx_Rx_Pairs), Cfg, gd);

    // Round-trip delays of the near and far depth.
    gd.Knockknock.DelayBounds = XMat<double>((Cfg.Knockknock.depth_range_optical * 2.0) / C.Vacuum_Velocity);
    gd.FreqToTime.TimeSignalsRequired = true;

    XMat<double>& K = gd.Knockknock.DelayBounds;
    XMat<double>& G = gd.DelayBounds;
    // Element 2 of a one-element window reads as 0 (the row grows); of an empty
    // one it would lie outside the matrix.
    if (K.size() == 0)
        throw MatlabError("Expecting Cfg.Knockknock.depth_range_optical to hold the near and the far depth");
    if (G.size() == 0) {
        G = XMat<double>(1, 2);
        // An empty engine window simply takes the knock-knock one.
        G(1) = K(1);
        G(2) = K(2);
        return;
    }
    // Otherwise the window only widens: [2e-9, 5e-9] with [1e-9, 4e-9] becomes [1e-9, 5e-9].
    if (K(2) > G(2))
        G(2) = K(2);
    if (K(1) < G(1))
        G(1) = K(1);
}

void initialiseState(struct_knockknockState& state)
{
    state.avg_factor = 1;
    state.wState.isInit = 0;
    state.lastUsedFrameIndex = 0;
    state.whiteningNormalizer = CellArray<XMat<double>>();
    state.studs_x_location = XMat<double>();
    state.stud_confidence = 0;
    // Set last, so later calls skip this reset.
    state.isInit = 1;
}

} // namespace

std::tuple<struct_data, struct_knockknockState&, struct_GeneratedData&>
knockKnockImaging(struct_knockknockState& state, const XMat<struct_avgMeasurements>& measurements,
                  const struct_Cfg& Cfg, struct_GeneratedData& GeneratedData, const struct_C& C,
                  const struct_indices_list_struct& indices, bool final)
{
    struct_data image{EmptyMatrix()};
    if (!Cfg.Knockknock.Enable)
        return {image, state, GeneratedData};

    // A NaN flag counts as set.
    if (GeneratedData.Knockknock.isInit == 0)
        prepareGeneratedData(Cfg, GeneratedData, C);
    GeneratedData.Knockknock.isInit = 1;

    if (measurements.rows() == 0 || measurements.cols() == 0)
        return {image, state, GeneratedData};

    if (state.isInit == 0)
        initialiseState(state);

    auto [D, t, L, s] = Knockknock_PrepareDataMatrix(state, measurements, Cfg, GeneratedData, C, indices);
    (void)s;
    if (D.rows() == 0 || D.cols() == 0)
        return {image, state, GeneratedData};

    struct_data map = Knockknock_mapLocationsToImage(L, Cfg);
    packDataMatrix(D, map, Cfg);
    const XMat<double> P = Knockknock_ProcessDataMatrix(D, t, Cfg, GeneratedData, C);
    image = Knockknock_MapDataToImage(P, t, D, map, Cfg, C);

    if (final) {
        // calcStudsAtKkImg paints the studs into image itself, so the returned image shows them;
        // positions and confidence are kept in the state.
        auto [img, studs, confidence] = calcStudsAtKkImg(image, Cfg);
        (void)img;
        state.studs_x_location = studs;
        state.stud_confidence = confidence;
    }
    return {image, state, GeneratedData};
}
