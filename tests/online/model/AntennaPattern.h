#pragma once

// A simulated antenna pattern held in memory for the antenna-gain tests.

#include <cmath>
#include <complex>

#include "Algorithms/Records/structs.h"

namespace ImagingTest {

// A pattern on theta 0:2:180 and phi 0:2:358 at the given frequencies, its
// components smooth in both angles and turning with frequency.
inline struct_ant_gain_sim_mat pattern(const XMat<double>& freqs, bool valid = true)
{
    struct_ant_gain_sim_mat p;
    p.index_prm.theta_st = 0;
    p.index_prm.theta_df = 2;
    p.index_prm.theta_n = 91;
    p.index_prm.phi_st = 0;
    p.index_prm.phi_df = 2;
    p.index_prm.phi_n = 180;
    p.freqs = freqs;
    p.valid = valid;
    p.Eth = XMat<std::complex<double>>(91 * 180, freqs.size());
    p.Ephi = XMat<std::complex<double>>(91 * 180, freqs.size());
    for (int ph = 0; ph < 180; ++ph)
        for (int t = 0; t < 91; ++t)
            for (Eigen::Index f = 0; f < freqs.size(); ++f) {
                const double th = 2 * t * 3.141592653589793 / 180, phi = 2 * ph * 3.141592653589793 / 180;
                const double turn = static_cast<double>(f) * 0.3;
                p.Eth(ph * 91 + t, f) = std::polar<double>(1 + 0.5 * std::cos(th), turn);
                p.Ephi(ph * 91 + t, f) = std::polar<double>(0.2 + 0.1 * std::sin(phi), -turn);
            }
    return p;
}

} // namespace ImagingTest
