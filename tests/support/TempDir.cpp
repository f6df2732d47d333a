/*
 * Creates a uniquely named folder under the system temp folder and deletes it with all its
 * contents when the object ends. Also provides helpers that write and read whole files in binary
 * mode, throwing on failure.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace TestSupport {

TempDir::TempDir()
{
    // mkdtemp replaces the trailing XXXXXX with a unique suffix and creates the folder, so
    // parallel tests never share a folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "senvaro-test-XXXXXX").string();
    // mkdtemp edits its argument in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = buf.data();
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string WriteFile(const std::string& path, const std::string& text)
{
    std::filesystem::path p(path);
    // A bare file name has no parent, so nothing is created for it.
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Checked after the write, so a failed open and a failed write both throw.
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace TestSupport
