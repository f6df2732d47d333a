#pragma once

// The online engine's accessors and outputs: arena and filter read and changed
// through configuration copies, the raw image with its live-view metadata, the
// tracker's targets, image slices, the motion status and the knock-knock image.
// None changes the engine state except apiKorvatSetMotion.

#include <string>
#include <tuple>

#include "Algorithms/Records/structs.h"

// Status texts the accessors answer with.
namespace EngineStatus {
inline constexpr const char* kSuccess = "success";
inline constexpr const char* kEmpty = "empty";
inline constexpr const char* kDisabled = "disabled";
inline constexpr const char* kFailure = "failure";
inline constexpr const char* kResetRequired = "reset_required";
} // namespace EngineStatus

// Arena getters: (minimum, maximum, resolution, "success"). A polar arena keeps
// theta, phi and range in the slots of x, y and z.
std::tuple<double, double, double, std::string> apiKorvatGetArenaX(const struct_iState& iState);
std::tuple<double, double, double, std::string> apiKorvatGetArenaY(const struct_iState& iState);
std::tuple<double, double, double, std::string> apiKorvatGetArenaZ(const struct_iState& iState);
std::tuple<double, double, double, std::string> apiKorvatGetArenaTheta(const struct_iState& iState);
std::tuple<double, double, double, std::string> apiKorvatGetArenaPhi(const struct_iState& iState);
std::tuple<double, double, double, std::string> apiKorvatGetArenaR(const struct_iState& iState);

// Setters return a changed copy of the state's configuration and
// "reset_required"; the state itself is left as it is.
std::tuple<struct_Cfg, std::string> apiKorvatSetArenaTheta(const struct_iState& iState, double minimum,
                                                           double maximum, double resolution);
std::tuple<struct_Cfg, std::string> apiKorvatSetArenaPhi(const struct_iState& iState, double minimum, double maximum,
                                                         double resolution);
std::tuple<struct_Cfg, std::string> apiKorvatSetArenaR(const struct_iState& iState, double minimum, double maximum,
                                                       double resolution);

// (filter name, "success")
std::tuple<std::string, std::string> apiKorvatGetDynamicImageFilter(const struct_iState& iState);
std::tuple<struct_Cfg, std::string> apiKorvatSetDynamicImageFilter(const struct_iState& iState, std::string name);

struct_korvat_api_img prepareImageForKorvatApi(const struct_data& img);
// (image, metadata, "success" or "empty")
std::tuple<struct_korvat_api_img, struct_xMetaData, std::string> apiKorvatGetRawImage(const struct_iState& iState);
std::tuple<struct_xMetaData, std::string> apiKorvatGetLiveViewMetaData(const struct_iState& iState,
                                                                      std::string displayType);
// 1 x 3 grid steps of the current image; the configured resolution where a
// grid gives none.
XMat<double> getImageResolution(const struct_iState& iState);
// (N x 4 targets: x, y, z Cartesian, intensity; N; "success")
std::tuple<XMat<double>, double, std::string> apiKorvatGetTrackerTargets(const struct_iState& iState);
// One point from one axis system into another.
std::tuple<double, double, double> locationConvertAxisType(double fromType, double toType, double a, double b,
                                                           double c);

struct_data& compressImageAlongOneAxis(struct_data& img, const struct_Cfg& Cfg);
// (slice scaled to 0..255, depth, power, "success")
std::tuple<XMat<double>, double, double, std::string> apiKorvatGetRawImageSlice(const struct_data& img, int axis,
                                                                                std::string method, double threshold);

// (status "success" or "empty", image)
std::tuple<std::string, struct_korvat_api_img> apiKorvatGetKnockKnockImage(const struct_iState& iState);
// (status "success", "disabled" or "failure", motion status)
std::tuple<std::string, struct_registrationMetaData> apiKorvatGetMotionStatus(const struct_iState& iState);
// (confidence, direction "+X", "-X", "+Y" or "-Y")
std::tuple<double, std::string> getDirection(const XMat<double>& pathLLRs, const struct_Cfg& Cfg);
std::tuple<std::string, struct_iState&> apiKorvatSetMotion(struct_iState& iState,
                                                          const struct_ExtMotionDetect& ExtMotionDetect);
