#include "ArchiveReading.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

#include "support/TempDir.h"

namespace DiagnoseTest {

std::vector<ArchiveMember> ReadArchiveBytes(const std::string& bytes)
{
    archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    std::vector<ArchiveMember> members;
    std::string failure;
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        failure = archive_error_string(a) ? archive_error_string(a) : "open failed";
    } else {
        archive_entry* entry = nullptr;
        int result;
        while ((result = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
            ArchiveMember m;
            m.name = archive_entry_pathname(entry);
            m.size = archive_entry_size(entry);
            m.fileType = archive_entry_filetype(entry);
            m.permissions = archive_entry_perm(entry);
            m.mtime = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
            m.uid = archive_entry_uid(entry);
            m.gid = archive_entry_gid(entry);
            char buffer[4096];
            la_ssize_t got;
            while ((got = archive_read_data(a, buffer, sizeof buffer)) > 0)
                m.data.append(buffer, static_cast<size_t>(got));
            if (got < 0) {
                failure = archive_error_string(a);
                break;
            }
            members.push_back(std::move(m));
        }
        if (failure.empty() && result != ARCHIVE_EOF)
            failure = archive_error_string(a) ? archive_error_string(a) : "bad header";
    }
    archive_read_free(a);
    if (!failure.empty())
        throw std::runtime_error("archive does not read back: " + failure);
    return members;
}

std::vector<ArchiveMember> ReadArchive(const std::string& path)
{
    return ReadArchiveBytes(TestSupport::ReadFile(path));
}

std::vector<std::string> MemberNames(const std::vector<ArchiveMember>& members)
{
    std::vector<std::string> names;
    for (const ArchiveMember& m : members)
        names.push_back(m.name);
    return names;
}

const ArchiveMember* FindMember(const std::vector<ArchiveMember>& members, const std::string& name)
{
    for (const ArchiveMember& m : members)
        if (m.name == name)
            return &m;
    return nullptr;
}

CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace DiagnoseTest
