/*
 * Returns a 1x3 row with the output image's grid step along x, y and z, each replaced by the
 * configured arena resolution when the grid's step comes out as zero.
 */
#include "Algorithms/Online/EngineOutputs.h"
#include "Algorithms/Online/PostProcessing.h"

XMat<double> getImageResolution(const struct_iState& iState)
{
    const XMat<double>* grids[3] = {&iState.imgOut.xi_grid, &iState.imgOut.yi_grid, &iState.imgOut.zi_grid};
    const double configured[3] = {iState.Cfg.Arena.xi_res, iState.Cfg.Arena.yi_res, iState.Cfg.Arena.zi_res};
    XMat<double> out(1, 3);
    for (int k = 0; k < 3; ++k) {
        const double step = getGridStepSize(*grids[k]);
        out(0, k) = step == 0 ? configured[k] : step;
    }
    return out;
}
