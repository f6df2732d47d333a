/*
 * Tests the static FileSystem helpers against real files: text-only path joining and splitting,
 * checks on names that come from outside, the TMPDIR lookup, type and size queries, creating and
 * removing folders, and recursive listing. Each test that touches disk gets its own folder from
 * TempDir. WriteFile also creates missing parent folders, which the remove and listing tests rely
 * on. Tests that change process-wide state (TMPDIR, umask) restore it before they end, so later
 * tests see the original environment.
 */
#include "Libraries/Infra/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/TempDir.h"

using Korvat::Infra::FileSystem;

TEST(FileSystemPaths, JoinParentAndFilenameTreatTextOnly)
{
    // The separator is added without collapsing: "dir/" + "x" gives "dir//x", and an empty first
    // part gives "/x".
    EXPECT_EQ(FileSystem::join_path("dir/", "x"), "dir//x");
    EXPECT_EQ(FileSystem::join_path("", "x"), "/x");
    EXPECT_EQ(FileSystem::join_path("a", "b", "c"), "a/b/c");

    struct Case { const char* path; const char* parent; const char* name; };
    // A path with no slash is its own parent as well as its name, and "dir/" splits at the
    // trailing slash into "dir" and an empty name.
    for (const Case& c : {Case{"/x", "", "x"}, Case{"file", "file", "file"}, Case{"dir/", "dir", ""},
                          Case{"a/b/c.txt", "a/b", "c.txt"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileSystem::get_parent_path(c.path), c.parent);
        EXPECT_EQ(FileSystem::get_filename(c.path), c.name);
    }
}

TEST(FileSystemPaths, NamesFromOutsideStayBelowTheirFolder)
{
    struct Case {
        std::string text;
        bool plainName, containedPath;
    };
    // Plain names allow inner dots ("a.b..c", "...") but no slash. Contained paths must be
    // relative and non-empty, and every case here with a ".." part is refused, even "a/..", which
    // ends where it began. The embedded NUL in the last case fails both checks.
    for (const Case& c : {Case{"kHome", true, true}, Case{"a.b..c", true, true}, Case{"...", true, true},
                          Case{"sub/file.mat", false, true}, Case{"a/./b", false, true}, Case{"", false, false},
                          Case{".", false, true}, Case{"..", false, false}, Case{"../x", false, false},
                          Case{"a/../../x", false, false}, Case{"a/..", false, false}, Case{"/etc/x", false, false},
                          Case{"a/", false, true}, Case{std::string("k\0x", 3), false, false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FileSystem::is_plain_file_name(c.text), c.plainName);
        EXPECT_EQ(FileSystem::is_contained_relative_path(c.text), c.containedPath);
    }
}

TEST(FileSystemPaths, TempDirectoryComesFromTmpdirOrDefaultsToTmp)
{
    const char* saved = std::getenv("TMPDIR");
    // The value is copied because the setenv calls below may invalidate the pointer returned by
    // getenv.
    const std::string restore = saved ? saved : "";
    unsetenv("TMPDIR");
    EXPECT_EQ(FileSystem::temp_directory_path(), "/tmp");
    setenv("TMPDIR", "/var/scratch", 1);
    EXPECT_EQ(FileSystem::temp_directory_path(), "/var/scratch");
    // An empty TMPDIR is treated like an unset one.
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(FileSystem::temp_directory_path(), "/tmp");
    if (saved)
        setenv("TMPDIR", restore.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(FileSystemQueries, TellFilesFoldersAndMissingPathsApart)
{
    TestSupport::TempDir tmp;
    const std::string file = TestSupport::WriteFile(tmp.file("f.bin"), "12345");
    const std::string missing = tmp.file("missing");
    const std::string link = tmp.file("link");
    // The symlink lets the test check that type queries follow links.
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);

    EXPECT_TRUE(FileSystem::is_regular_file(file));
    EXPECT_FALSE(FileSystem::is_directory(file));
    EXPECT_TRUE(FileSystem::is_directory(tmp.str()));
    EXPECT_FALSE(FileSystem::is_regular_file(tmp.str()));
    EXPECT_TRUE(FileSystem::is_regular_file(link));  // links are followed
    EXPECT_TRUE(FileSystem::exists(file));
    EXPECT_FALSE(FileSystem::exists(missing));
    EXPECT_FALSE(FileSystem::is_regular_file(missing));
    EXPECT_FALSE(FileSystem::is_directory(missing));
    // -1 stands for "no size", as with the missing path on the next line.
    EXPECT_EQ(FileSystem::file_size(file), 5);
    EXPECT_EQ(FileSystem::file_size(missing), -1);
}

TEST(FileSystemQueries, SizeBeyondThirtyTwoBitsIsReportedAsUnknown)
{
    TestSupport::TempDir tmp;
    const std::string file = TestSupport::WriteFile(tmp.file("sparse"), "");
    // A sparse file: no disk space is used.
    std::filesystem::resize_file(file, 3ull * 1024 * 1024 * 1024);
    EXPECT_EQ(FileSystem::file_size(file), -1);
}

TEST(FileSystemChanges, CreateDirectoryMakesOneLevelWithMode755UnderUmask)
{
    TestSupport::TempDir tmp;
    // A fixed umask of 022 makes the expected 0755 result independent of the caller's umask; it is
    // restored right after the one call.
    const mode_t old = umask(022);
    const std::string dir = tmp.file("new");
    EXPECT_TRUE(FileSystem::create_directory(dir, true));
    umask(old);

    struct stat st{};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // Only the permission bits are compared; the file-type bits are masked off.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(FileSystem::create_directory(dir, true));                  // exists already
    EXPECT_FALSE(FileSystem::create_directory(tmp.file("a/b"), true));      // no parents made
    EXPECT_FALSE(FileSystem::exists(tmp.file("a")));
}

TEST(FileSystemChanges, RemoveTakesFilesAndEmptyFoldersOnly)
{
    TestSupport::TempDir tmp;
    const std::string file = TestSupport::WriteFile(tmp.file("full/f"), "x");
    // A folder that still holds a file is refused; once the file is gone, the same call succeeds.
    EXPECT_FALSE(FileSystem::remove(tmp.file("full")));
    EXPECT_TRUE(FileSystem::remove(file));
    EXPECT_TRUE(FileSystem::remove(tmp.file("full")));
    EXPECT_FALSE(FileSystem::exists(tmp.file("full")));
    // Removing a path that no longer exists returns false.
    EXPECT_FALSE(FileSystem::remove(tmp.file("full")));
}

TEST(FileSystemListing, ListsFilesRecursivelySkippingHiddenFolders)
{
    TestSupport::TempDir tmp;
    const std::string dir = tmp.file("dir");
    TestSupport::WriteFile(dir + "/.hidden/a", "a");
    TestSupport::WriteFile(dir + "/b", "b");
    TestSupport::WriteFile(dir + "/.c", "c");
    TestSupport::WriteFile(dir + "/sub/d", "d");

    // The listing order is not fixed, so the result is sorted. Hidden folders are skipped, but
    // hidden files such as ".c" are kept, and paths come back as dir + "/" + relative path.
    std::vector<std::string> files = FileSystem::files_in_dir(dir);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{dir + "/.c", dir + "/b", dir + "/sub/d"}));
    // A missing folder gives an empty list rather than an error.
    EXPECT_TRUE(FileSystem::files_in_dir(tmp.file("missing")).empty());
}
