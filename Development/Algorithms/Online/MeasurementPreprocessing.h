#pragma once

// What the online imaging driver calls of the measurement preprocessing.
// Functions that update a record in place return a reference to it; the caller
// assigns its address back, so a stage that hands back another object fails the
// pointer guard.

#include <string>
#include <tuple>

#include "Algorithms/Records/structs.h"

struct_C ModelConstants();

struct_learningAccumulators& LearningAccumulatorsUpdate(struct_learningAccumulators& learningAccumulators,
                                                        const XMat<struct_avgMeasurements>& Measurements,
                                                        const XMat<double>& Delta_XYZ, const struct_Cfg& Cfg,
                                                        const struct_GeneratedData& GeneratedData, const struct_C& C);

std::tuple<XMat<struct_avgMeasurements>&, struct_prepState&, struct_GeneratedData&, struct_indices_list_struct&>
MeasurementsPreprocessing(std::string mode, XMat<struct_avgMeasurements>& Measurements, struct_prepState& prepState,
                          const struct_learningAccumulators& learningAccumulators, const struct_Cfg& Cfg,
                          struct_GeneratedData& GeneratedData, const struct_C& C, const XMat<double>& indices,
                          struct_indices_list_struct& indices_list);

// (MediaEstRes, state, generated data)
std::tuple<XMat<double>, struct_MediaEstState&, struct_GeneratedData&>
MediaEstimation(const XMat<struct_avgMeasurements>& Measurements, double number, struct_MediaEstState& MediaEstState,
                const struct_learningAccumulators& learningAccumulators, const struct_Cfg& Cfg,
                struct_GeneratedData& GeneratedData, const struct_C& C);

// The rest of the preprocessing chain, which the chain's own units and the
// engine's later stages (imaging model, registration, knock-knock imaging) call.

double XIT_Version();

// (learning rate, accumulated amount, latest increment), in the window's unit
std::tuple<double, double, double> LearningAccumulatorsGetLearningRate(const struct_AvgWindow& window,
                                                                       const struct_learningAccumulators& acc,
                                                                       double startFlag, const struct_Cfg& Cfg);

XMat<struct_avgMeasurements>& Model_DoCalibration(XMat<struct_avgMeasurements>& Measurements, const struct_Cfg& Cfg,
                                                  const struct_GeneratedData& GeneratedData, const struct_C& C,
                                                  const XMat<double>& indices);

// Frequency weights, nrep rows of them.
XMat<double> CreateFreqWindow(const XMat<double>& freqs, const struct_BPMWinStrcut& window, double nrep);
XMat<double> base_exp(const XMat<double>& x, double N, double sigma);

// (time signals, time axis)
std::tuple<XMat<std::complex<double>>, XMat<double>> TimeDomainFromS(const XMat<std::complex<double>>& S,
                                                                     const XMat<double>& freqs,
                                                                     const struct_BPMWinStrcut& window, double Nfft,
                                                                     double time_method);

XMat<double> MapPairsToKey(const XMat<double>& pairs);
CellArray<struct_emp_sym_groups> onlineUpdateArraySymmetricGroups(const XMat<double>& Pairs,
                                                                  const CellArray<struct_emp_sym_groups>& groups);

// (state, chosen measurement, position of the current frame)
std::tuple<struct_OnlineLeakage&, struct_avgMeasurements, XMat<double>>
bufferMeasurements(std::string mode, struct_OnlineLeakage& OnlineLeakage,
                   const XMat<struct_avgMeasurements>& Measurements, const struct_Cfg& Cfg);

// (state, the group's leakage, its quality in dB)
std::tuple<struct_OnlineLeakage&, XMat<std::complex<double>>, double>
onlineGroupLeakage(struct_OnlineLeakage& OnlineLeakage, const XMat<std::complex<double>>& X, const XMat<double>& idx,
                   double r, const struct_Cfg& Cfg);

// (buffer, state, this call's leakage estimate)
std::tuple<XMat<struct_avgMeasurements>&, struct_OnlineLeakage&, XMat<std::complex<double>>>
onlineLeakageSubtraction(std::string mode, XMat<struct_avgMeasurements>& Measurements,
                         struct_OnlineLeakage& OnlineLeakage, const struct_learningAccumulators& learningAccumulators,
                         const struct_Cfg& Cfg, const struct_GeneratedData& GeneratedData, const struct_C& C);

XMat<struct_avgMeasurements>& removeLeakage(XMat<struct_avgMeasurements>& Measurements, const XMat<double>& positions,
                                            const XMat<std::complex<double>>& leakage);

std::tuple<XMat<struct_avgMeasurements>&, struct_tfState&>
SignalsTemporalFilter(XMat<struct_avgMeasurements>& Measurements, struct_tfState& tfState,
                      const struct_learningAccumulators& learningAccumulators, const struct_Cfg& Cfg);

// (output types, state)
std::tuple<CellArray<std::string>, struct_TdWhiteningState&>
WhiteningAccumulate(struct_TdWhiteningState& wState, const XMat<std::complex<double>>& S_td, std::string mode,
                    const XMat<double>& bounds, const XMat<double>& window, double learningRate);

XMat<double> WhiteningGetNormalizer(const struct_TdWhiteningState& wState, double k, double loading);

std::tuple<XMat<struct_avgMeasurements>&, struct_TdWhiteningState&>
Whitening_TD(XMat<struct_avgMeasurements>& Measurements, const XMat<double>& indices, struct_TdWhiteningState& wState,
             const struct_learningAccumulators& learningAccumulators, const struct_Cfg& Cfg,
             const struct_GeneratedData& GeneratedData, const struct_C& C);
