/*
 * Maps the engine's option texts to branch numbers through three std::map tables, each built once
 * on first use as a function-local static, and looks texts up in them.
 */
#include "Core/Algo/Source/EngineNameTables.h"

#include <cctype>

namespace Xalgo {

const switch_map& LayerKindTable()
{
    static const switch_map table = {
        {"sphere", smap_sphere},
        {"sphere1", smap_sphere1},
        {"sphere_low_medium", smap_sphere_low_medium},
        {"sphere_tmp", smap_sphere_tmp},
        {"plane", smap_plane},
    };
    return table;
}

const switch_map& WindowNameTable()
{
    static const switch_map table = {
        {"none", smap_window_none},       {"trapeze", smap_window_trapeze}, {"rc", smap_window_rc},
        {"bh", smap_window_bh},           {"nt4c", smap_window_nt4c},       {"nt4", smap_window_nt4},
        {"hft116d", smap_window_hft116d}, {"al4", smap_window_al4},         {"congauss", smap_window_congauss},
    };
    return table;
}

const switch_map& SurfaceEquationTable()
{
    static const switch_map table = {
        {"(x-(%.8f)).^2+(y-(%.8f)).^2+(z-(%.8f)).^2 - (%.8f)^2", smap_surface_sphere},
        {"-(x-%d)*%d-(y-%d)*%d-(z-%d)*%d", smap_surface_plane},
    };
    return table;
}

// An unknown text yields 0, the same number as each table's first entry, so a caller cannot tell
// the two apart from the result alone.
enum_smap LookupSwitch(const switch_map& table, const std::string& text)
{
    auto it = table.find(text);
    return it == table.end() ? static_cast<enum_smap>(0) : it->second;
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127. Only the copy is
// lowered, so the caller's name is left unchanged.
enum_smap LookupWindowName(const std::string& name)
{
    std::string lower(name);
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return LookupSwitch(WindowNameTable(), lower);
}

}  // namespace Xalgo
