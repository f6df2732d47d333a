#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DiagnoseTest {

struct ArchiveMember {
    std::string name;
    int64_t size = 0;
    unsigned fileType = 0;
    unsigned permissions = 0;
    int64_t mtime = 0;
    int64_t uid = 0;
    int64_t gid = 0;
    std::string data;
};

// Reads a gzip-compressed tar archive with libarchive; throws std::runtime_error
// on any failure or warning, so a truncated or damaged archive never reads back.
std::vector<ArchiveMember> ReadArchive(const std::string& path);
std::vector<ArchiveMember> ReadArchiveBytes(const std::string& bytes);
std::vector<std::string> MemberNames(const std::vector<ArchiveMember>& members);
const ArchiveMember* FindMember(const std::vector<ArchiveMember>& members, const std::string& name);

// Seeded bytes that gzip cannot shrink.
std::string Noise(size_t size, uint32_t seed);

// Every member, and every member of a member that is itself an archive, at
// any depth.
std::vector<ArchiveMember> UnpackAll(const std::vector<ArchiveMember>& members);

// A chain of `depth` folders named "d" in `root`, the last holding the file
// `leaf`; built and removed through descriptors, since its paths outgrow
// PATH_MAX and a recursive removal would hold a descriptor per level.
void MakeFolderChain(const std::string& root, size_t depth, const std::string& leaf, const std::string& text);
void RemoveFolderChain(const std::string& root);

// Runs a command through the shell; its standard output and exit status.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult RunCommand(const std::string& command);

}  // namespace DiagnoseTest
