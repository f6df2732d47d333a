#pragma once

// Shared pieces of the engine's accessors and outputs.
//
// Cfg.Arena.axis holds minimum and maximum of x, y and z at positions 1 to 6,
// read and written by linear position; a polar arena reuses the same slots.

#include <string>
#include <tuple>
#include <utility>

#include "Algorithms/Online/EngineOutputs.h"
#include "Algorithms/Runtime/MatlabError.h"

namespace OutputText {
// An index outside a matrix of the engine state, refused before it is read.
inline constexpr const char* kIndexExceeds = "Index exceeds matrix dimensions.";
} // namespace OutputText

namespace ArenaAxis {

inline constexpr const char* kTooShort = "Cfg.Arena.axis must hold six values (minimum and maximum of x, y and z)";

inline void require(const struct_Cfg& Cfg)
{
    if (Cfg.Arena.axis.size() < 6)
        throw MatlabError(kTooShort);
}

template <typename Arena> auto& resolution(Arena& arena, int axis)
{
    return axis == 0 ? arena.xi_res : (axis == 1 ? arena.yi_res : arena.zi_res);
}

// axis: 0 x (theta), 1 y (phi), 2 z (range).
inline std::tuple<double, double, double, std::string> get(const struct_iState& iState, int axis)
{
    require(iState.Cfg);
    const double* values = iState.Cfg.Arena.axis.data();
    return {values[2 * axis], values[2 * axis + 1], resolution(iState.Cfg.Arena, axis), EngineStatus::kSuccess};
}

inline std::tuple<struct_Cfg, std::string> set(const struct_iState& iState, int axis, double minimum, double maximum,
                                               double res)
{
    require(iState.Cfg);
    struct_Cfg copy = iState.Cfg;
    copy.Arena.axis.data()[2 * axis] = minimum;
    copy.Arena.axis.data()[2 * axis + 1] = maximum;
    resolution(copy.Arena, axis) = res;
    return {std::move(copy), EngineStatus::kResetRequired};
}

} // namespace ArenaAxis
