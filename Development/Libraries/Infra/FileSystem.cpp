/*
 * Thin static wrappers over POSIX `stat`, `mkdir`, `open` and `readdir`. The path helpers work on
 * plain strings split at `/`, with no normalisation. `create_fresh_beside` makes unique hidden
 * names from the process id and a process-wide counter, and relies on exclusive creation to avoid
 * reusing a name that already exists.
 */
#include "Libraries/Infra/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace Korvat::Infra {

namespace {

// Paths built while listing a folder stay within this many characters;
// longer entries are skipped rather than cut, so no wrong path is reported.
constexpr std::size_t kMaxListedPath = 299;

bool StatPath(const std::string& path, struct stat& st)
{
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool FileSystem::is_regular_file(const std::string& path)
{
    struct stat st;
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool FileSystem::is_directory(const std::string& path)
{
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool FileSystem::exists(const std::string& path)
{
    struct stat st;
    return StatPath(path, st);
}

int32_t FileSystem::file_size(const std::string& path)
{
    struct stat st;
    // A 3 GiB file reports -1, the same result as a missing one.
    if (!StatPath(path, st) || st.st_size > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(st.st_size);
}

bool FileSystem::remove(const std::string& path)
{
    return std::remove(path.c_str()) == 0;
}

bool FileSystem::create_directory(const std::string& path, bool /*createParents*/)
{
    // Only the last component is created; a missing parent or an existing entry makes this false.
    return ::mkdir(path.c_str(), 0755) == 0;
}

std::string FileSystem::join_path(const std::string& a, const std::string& b)
{
    // No separator is collapsed: `join_path("a/", "b")` gives `a//b`.
    return a + "/" + b;
}

std::string FileSystem::join_path(const std::string& a, const std::string& b, const std::string& c)
{
    return join_path(join_path(a, b), c);
}

bool FileSystem::is_plain_file_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool FileSystem::is_contained_relative_path(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    // `<=` also visits the empty component after a trailing slash. A component fails only when it
    // equals `..` exactly: `a/../b` is refused, but `a/..b` passes.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

std::string FileSystem::temp_directory_path()
{
    // An empty TMPDIR names no folder: it counts as unset, as it does for the
    // system's own tools, rather than putting the files at the root.
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

int FileSystem::create_fresh_beside(const std::string& path, std::string& created)
{
    const auto slash = path.rfind('/');
    // The folder keeps its trailing slash; a bare name yields an empty folder, so the file goes in
    // the working directory.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // A name left by a process that died with the same id is passed over.
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = folder + "." + get_filename(path) + "." + std::to_string(::getpid()) + "." +
                  std::to_string(serial++);
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name clash tries again; any other error returns -1 at once, with `errno` left by
        // `open`.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

std::string FileSystem::get_parent_path(const std::string& path)
{
    const auto slash = path.rfind('/');
    // A path without `/` comes back unchanged, while `/x` gives "".
    return slash == std::string::npos ? path : path.substr(0, slash);
}

std::string FileSystem::get_filename(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> FileSystem::files_in_dir(const std::string& dir)
{
    std::vector<std::string> files;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return files;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        const std::string path = dir + "/" + name;
        if (path.size() > kMaxListedPath)
            continue;
        struct stat st;
        if (!StatPath(path, st))
            continue;
        // `stat` follows links, so a link to a folder is descended into like the folder itself.
        if (!S_ISDIR(st.st_mode)) {
            files.push_back(path);
        } else if (name[0] != '.') {
            std::vector<std::string> below = files_in_dir(path);
            files.insert(files.end(), below.begin(), below.end());
        }
    }
    ::closedir(d);
    return files;
}

}  // namespace Korvat::Infra
