#pragma once

#include <map>
#include <string>

namespace Xalgo {

// Branch numbers chosen by text in the engine's algorithms; each is the row
// of its text in its table.
enum enum_smap : int {
    smap_sphere = 0,
    smap_sphere1 = 1,
    smap_sphere_low_medium = 2,
    smap_sphere_tmp = 3,
    smap_plane = 4,

    smap_window_none = 0,
    smap_window_trapeze = 1,
    smap_window_rc = 2,
    smap_window_bh = 3,
    smap_window_nt4c = 4,
    smap_window_nt4 = 5,
    smap_window_hft116d = 6,
    smap_window_al4 = 7,
    smap_window_congauss = 8,

    smap_surface_sphere = 0,
    smap_surface_plane = 1,
};

using switch_map = std::map<std::string, enum_smap>;

// Layer kinds ("type" of a layer record).
const switch_map& LayerKindTable();
// Frequency-window names, in lower case.
const switch_map& WindowNameTable();
// Surface equations of the innermost layer: the sphere's and the plane's
// format texts.
const switch_map& SurfaceEquationTable();

// Exact, case-sensitive lookup; a text the table does not hold yields 0 and
// is not entered into the table.
enum_smap LookupSwitch(const switch_map& table, const std::string& text);
// Window names are compared in lower case.
enum_smap LookupWindowName(const std::string& name);

}  // namespace Xalgo
