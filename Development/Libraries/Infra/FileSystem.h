#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Libraries/Infra/Export.h"

namespace Korvat::Infra {

// File and folder operations. Failures show only in the results (false, -1,
// an empty list); nothing here throws. Links are followed when a path is
// examined.
class SENVARO_EXPORT FileSystem {
public:
    static bool is_regular_file(const std::string& path);
    static bool is_directory(const std::string& path);
    static bool exists(const std::string& path);
    // Size in bytes, -1 when the path cannot be examined or the size does not fit.
    static int32_t file_size(const std::string& path);
    // A file or an empty directory.
    static bool remove(const std::string& path);
    // One level only, mode 0755 before the umask; false when it already exists.
    // The flag is kept for callers that pass it; parents are never created.
    static bool create_directory(const std::string& path, bool createParents = false);
    static std::string join_path(const std::string& a, const std::string& b);
    static std::string join_path(const std::string& a, const std::string& b, const std::string& c);
    // Checks for names that outside input puts below a folder, so that the
    // joined path stays inside it. One component: not empty, no "/", not
    // "." or "..", no NUL.
    static bool is_plain_file_name(const std::string& name);
    // Not empty, not absolute, no ".." component, no NUL.
    static bool is_contained_relative_path(const std::string& path);
    // $TMPDIR when set and not empty, else "/tmp".
    static std::string temp_directory_path();
    // A new, empty file of this process alone beside `path` (same folder, a
    // hidden name made from the file name), open for writing, for content
    // that is made whole and then renamed over `path`: other processes never
    // see it half made, and none shares it. Returns the descriptor and sets
    // `created` to its path; -1 with errno set when the folder takes no file.
    static int create_fresh_beside(const std::string& path, std::string& created);
    static std::string get_parent_path(const std::string& path);
    static std::string get_filename(const std::string& path);
    // Every non-directory entry below dir, recursing into sub-folders whose
    // names do not begin with "."; empty when dir cannot be opened.
    static std::vector<std::string> files_in_dir(const std::string& dir);
};

}  // namespace Korvat::Infra
