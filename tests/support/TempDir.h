#pragma once

#include <filesystem>
#include <string>

namespace TestSupport {

// A fresh folder under the system temp folder, removed with everything in it
// when the object goes. Tests run in parallel, so never use "." or a fixed name.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // A path inside the folder (the file itself is not created).
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Writes `text` to `path`, creating parent folders; returns the path.
std::string WriteFile(const std::string& path, const std::string& text);
// The whole file as bytes.
std::string ReadFile(const std::string& path);

}  // namespace TestSupport
