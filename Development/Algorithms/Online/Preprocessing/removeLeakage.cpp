#include "Algorithms/Online/Driver/BufferSlots.h"
#include "Algorithms/Online/MeasurementPreprocessing.h"

// A record whose size differs from the leakage (or nothing learnt yet) is left as it is.
XMat<struct_avgMeasurements>& removeLeakage(XMat<struct_avgMeasurements>& Measurements, const XMat<double>& positions,
                                            const XMat<std::complex<double>>& leakage)
{
    for (Eigen::Index k = 0; k < positions.size(); ++k) {
        struct_avgMeasurements& m = BufferSlots::slot(Measurements, positions.data()[k]);
        if (m.S_mat.rows() == leakage.rows() && m.S_mat.cols() == leakage.cols())
            m.S_mat -= leakage;
    }
    return Measurements;
}
