#pragma once

// Building blocks of inertial registration: signal ring buffers and their
// difference metrics, lag likelihoods and the Viterbi lag trackers, motion
// detection and its controller, the keep recommendation, the row-alignment
// memory and signal hashing.

#include <complex>
#include <tuple>

#include "Algorithms/Records/structs.h"

struct_Buffers regiBuff_init(double signalLength, double numRows);
struct_Buffers& regiBuff_push(struct_Buffers& buffers, const XMat<std::complex<double>>& signal, double frameIndex,
                              const struct_Cfg& Cfg);
double regiPwr(const XMat<std::complex<double>>& x);
XMat<double> regiDiffMetric(const XMat<std::complex<double>>& s, const XMat<std::complex<double>>& B, double ps,
                            const XMat<double>& pB);
XMat<double> regiCorrelativeDiffMetric(const XMat<std::complex<double>>& s, const XMat<std::complex<double>>& B,
                                       double ps, const XMat<double>& pB);
double regiDerivativeGetPreferredLag(const struct_Buffers& buffers, const struct_Cfg& Cfg);
double regiBuff_getDiffToLast(const struct_Buffers& buffers, double lag);
// (M_diff, M_diff_deriv): B's newest signal against A's history, by lag.
std::tuple<XMat<double>, XMat<double>> regiBuff_getDiffMetrics(const struct_Buffers& A, const struct_Buffers& B,
                                                               const struct_Cfg& Cfg);

XMat<double> regiGetLLR(const XMat<double>& M_diff, const XMat<double>& M_diff_deriv, const struct_Cfg& Cfg);
struct_Viterbi& regiViterbi_init(struct_Viterbi& v, double minLag, double maxLag, double delta,
                                 double validPastFrames, const struct_Cfg& Cfg);
struct_Viterbi& regiViterbi_accumulate(struct_Viterbi& v, const XMat<double>& LLR, const struct_Cfg& Cfg);
// (lags, valid) of every frame of the section, by traceback.
std::tuple<XMat<double>, XMat<bool>> regiViterbi_getEstimatedLags(const struct_Viterbi& v, double framesBack,
                                                                  const struct_Cfg& Cfg);
double regiViterbi_getThreshold(double factor, const struct_Cfg& Cfg);
// (llr, aboveThreshold)
std::tuple<double, bool> regiViterbi_getAccumLLR(const struct_Viterbi& v, double framesBack, double factor,
                                                 const struct_Cfg& Cfg);
// (relativeVelocity 1 x 1 or empty, velocity, lag)
std::tuple<XMat<double>, double, double> regiViterbi_getRelativeVelocity(const struct_Viterbi& v, double delta,
                                                                         const struct_Cfg& Cfg);

struct_md_state& intertialRegi_detectMotion(struct_md_state& md, const CellArray<struct_Buffers>& buffers,
                                            const struct_Cfg& Cfg);
struct_GlobalMotionDetect& intertialRegi_detectMotionController(struct_GlobalMotionDetect& gmd,
                                                                const struct_md_state& md,
                                                                const struct_ExtMotionDetect& ext,
                                                                const struct_Viterbi& tracker, double delta,
                                                                const struct_Cfg& Cfg);
struct_regState& intertialRegi_checkRecommendToKeep(struct_regState& rs, const struct_Cfg& Cfg);
struct_regState& inertialRegi_AlignRows_PushSignals(struct_regState& rs, const XMat<std::complex<double>>& S,
                                                    double frameIndex, const struct_Cfg& Cfg,
                                                    const struct_GeneratedData& gd, const struct_C& c);

// (hashed 1 x L row, the same bucket map)
std::tuple<XMat<std::complex<double>>, XMat<double>&> hash_signal(const XMat<std::complex<double>>& signal,
                                                                 double hashSize, XMat<double>& bucketMap);

// ---- the registration driver's stages

// (positions P x 1 from firstFrame on, firstFrame): least-squares positions
// from the traced lags of one section.
std::tuple<XMat<double>, double> regi_estimateTrajectoryFromLags(double step, const XMat<double>& lags,
                                                                 const XMat<bool>& valid, const struct_Cfg& Cfg);
// (the state, the row the section was attached to)
std::tuple<struct_regState&, XMat<double>> setTrajectoryVect(const XMat<double>& trajectory, double gap,
                                                             struct_regState& regState);

// (the candidates, reduced to at most one, the state): the hypothesis taken as
// the direction of a section.
std::tuple<XMat<double>&, struct_regState&>
inertialRegi_DecideDirect(XMat<double>& candidates, const XMat<double>& pathLLRs, const XMat<bool>& aboveThreshold,
                          struct_regState& regState, const XMat<double>& movementAxes, double detectionDelay,
                          const struct_GeneratedData& GeneratedData, const struct_Cfg& Cfg);

// Pair sets displaced along each movement axis, with their displacement.
struct_PairSelect InertialRegistrationPairSelect(const XMat<double>& pairs, double mode, const struct_Cfg& Cfg,
                                                 const struct_GeneratedData& GeneratedData);

// (the state, the policy applied: 1, 2, 3 or 0 for none)
std::tuple<struct_regState&, double> inertialRegi_AutocompleteSection(struct_regState& regState,
                                                                      const struct_Cfg& Cfg);
struct_regState& inertialRegi_AlignRow(struct_regState& regState, const XMat<double>& actualFrameRange,
                                       const XMat<double>& movementAxes, const struct_Cfg& Cfg,
                                       const struct_GeneratedData& GeneratedData, const struct_C& C);
