/*
 * Declares the online engine's driver: apiKorvatOnlineImaging turns a caller's mode into an
 * onlineImaging call with one of two configurations, and onlineImaging advances the engine state
 * by one step. The engine keeps a measurement buffer, a row of records whose Tag field holds a
 * BufferTag text, alongside index lists of slot positions per tag. After retagging slots,
 * diluteMsrByTraject passes their positions and the new tag to updateIndicesListStruct, so the
 * lists later handed to findMeasurementWithTag match the Tag fields. quickSearchFrameIndex then
 * locates frame indices within such a position list.
 */
#pragma once

// The online imaging driver: the mode-driven entry of the online engine, its
// per-call state machine, the measurement buffer with its tags and index lists,
// and the reset's generated data.

#include <string>
#include <tuple>

#include "Algorithms/Records/structs.h"

// Tags of the measurement buffer's slots, as the engine's stages store them.
namespace BufferTag {
// Tags are matched as full strings; diluteMsrByTraject retags released Buffered slots with
// kReservedForMeasurement.
inline constexpr const char* kReservedForLeakage = "reserved for Leakage";
inline constexpr const char* kLeakage = "Leakage";
inline constexpr const char* kReservedForMeasurement = "reserved for Measurement";
inline constexpr const char* kMeasurement = "Measurement";
inline constexpr const char* kBuffered = "Buffered";
inline constexpr const char* kBeforeLeakageSubtraction = "MeasurementBeforeLkgSubtraction";
} // namespace BufferTag

// (the caller's state, "success")
std::tuple<struct_iState&, std::string> apiKorvatOnlineImaging(struct_iState& iState, std::string mode,
                                                               const struct_avgMeasurements& Measurement,
                                                               const struct_Cfg& CfgForCalib,
                                                               const struct_Cfg& CfgForImaging,
                                                               const struct_online_imaging_input& online_imaging_input);

// The mode is plain text: apiKorvatOnlineImaging passes either its caller's mode unchanged or one
// of "imaging", "Leakage_offline" and "reset_and_trans_calib_data".
struct_iState& onlineImaging(struct_iState& iState, std::string mode, const struct_avgMeasurements& Measurement,
                             const struct_Cfg& Cfg, const struct_online_imaging_input& online_imaging_input);

// apiKorvatOnlineImaging calls this only when iState.calibData is empty, just before a
// reset_and_trans_calib_data step.
struct_calibData onlineImaging_extractCalibrationData(const struct_iState& iState);
struct_iState& onlineImaging_calibUpdateConfig(struct_iState& iState);
struct_iState& onlineImaging_calibUpdateState(struct_iState& iState, const XMat<double>& pairs,
                                              const XMat<double>& freqs);

// Returns 1-based buffer positions; diluteMsrByTraject passes an empty searchIn and the preference
// "all" to get every Buffered slot, then searches that list by frame index.
XMat<double> findMeasurementWithTag(const XMat<struct_avgMeasurements>& buffer, const std::string& tag,
                                    const XMat<double>& searchIn, const std::string& preference,
                                    const struct_indices_list_struct& lists);
// Called with the positions just retagged and their new tag; it returns the same lists object it
// was given.
struct_indices_list_struct& updateIndicesListStruct(const XMat<double>& positions, const std::string& tag,
                                                    const XMat<struct_avgMeasurements>& buffer,
                                                    struct_indices_list_struct& lists);
struct_indices_list_struct& updateIndicesListStructSingleMsr(double position, const std::string& tag,
                                                             const XMat<struct_avgMeasurements>& buffer,
                                                             struct_indices_list_struct& lists);

// (buffer, new index lists, new dilution state)
std::tuple<XMat<struct_avgMeasurements>&, struct_indices_list_struct, struct_DiluteMsrByTrajState>
onlineImagingKeepMeasurements(const struct_iState& iState, XMat<struct_avgMeasurements>& buffer, double position,
                              const struct_Cfg& Cfg, const struct_GeneratedData& GeneratedData, const struct_C& C);

// Changes the buffer, state and lists in place and returns references to those same objects.
std::tuple<XMat<struct_avgMeasurements>&, struct_DiluteMsrByTrajState&, struct_indices_list_struct&>
diluteMsrByTraject(XMat<struct_avgMeasurements>& buffer, struct_DiluteMsrByTrajState& state, double frameIndex,
                   struct_indices_list_struct& lists, const struct_Cfg& Cfg);

// (list position, exact, after, before-first)
std::tuple<double, bool, bool, bool> quickSearchFrameIndex(const XMat<struct_avgMeasurements>& buffer,
                                                           const XMat<double>& list, double frameIndex);

struct_GeneratedData& prepareInitialDataBase(const struct_Cfg& Cfg, const struct_C& C, const XMat<double>& pairs,
                                             const XMat<double>& freqs, bool flag,
                                             struct_GeneratedData& GeneratedData);

// (image, generated data)
std::tuple<struct_data, struct_GeneratedData&> runImagingCombiner(const XMat<struct_avgMeasurements>& Measurements,
                                                                  const struct_Cfg& Cfg,
                                                                  struct_GeneratedData& GeneratedData,
                                                                  const struct_C& C, double gpuPresent);

// Runs the target and breathing trackers on the image; with no image it first clears the tracker
// state and the long-term average image.
struct_iState& PostProcessingImageEstimators(const struct_data& img, struct_iState& iState, const struct_Cfg& Cfg);

CellArray<std::string> getAxisName(double axisType, const struct_Cfg& Cfg);
