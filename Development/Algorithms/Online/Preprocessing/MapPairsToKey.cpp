#include "Algorithms/Online/MeasurementPreprocessing.h"

// One key per pair whatever its orientation: antenna numbers stay below 1000.
XMat<double> MapPairsToKey(const XMat<double>& pairs)
{
    XMat<double> keys(pairs.rows(), 1);
    for (Eigen::Index i = 0; i < pairs.rows(); ++i) {
        const double hi = pairs.cols() == 0 ? 0 : pairs.row(i).maxCoeff();
        const double lo = pairs.cols() == 0 ? 0 : pairs.row(i).minCoeff();
        keys(i, 0) = 1000 * hi + lo;
    }
    return keys;
}
