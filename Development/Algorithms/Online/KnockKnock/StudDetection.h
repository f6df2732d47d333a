#pragma once

// The parts of stud detection (calcStudsAtKkImg): seeded k-means over colours and
// x positions, the choice of the stud hypothesis and the painting of the studs.

#include <string>
#include <tuple>

#include "Algorithms/Records/structs.h"

// (centroids K' x D, assignment N x 1 from 1, cost, generator state, spread K' x 1)
std::tuple<XMat<double>, XMat<double>, double, double, XMat<double>>
kMeanCluster(const XMat<double>& X, double K, const std::string& init_type, double num_repetitions,
             double max_num_iter, double relative_converge_thresh_dB, double seed);

// (K x D starting centroids, generator state)
std::tuple<XMat<double>, double> initCentroitsForKMeans(const XMat<double>& X, double K,
                                                        const std::string& init_type, double seed);

// Whether "uniform" can start on X: every column must span a non-zero range.
bool kMeansUniformCanStart(const XMat<double>& X);

CellArray<cube3d<std::complex<double>>>& setStudPixels(CellArray<cube3d<std::complex<double>>>& images,
                                                       const XMat<double>& studPixels, const XMat<double>& xi_grid,
                                                       const XMat<double>& yi_grid, const XMat<double>& positions,
                                                       const XMat<double>& studColour, double width,
                                                       const XMat<double>& otherColour);

// (stud class, other class, count index, confidence); all 0 when no hypothesis qualifies.
std::tuple<double, double, double, double>
selectStudCluster(const CellArray<XMat<double>>& S, const CellArray<XMat<double>>& B, const XMat<double>& Cost,
                  const XMat<double>& W, const XMat<double>& y, const CellArray<XMat<double>>& P,
                  const XMat<double>& yi_grid, const struct_Cfg& Cfg);
