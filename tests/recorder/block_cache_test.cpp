// The recording block's compiled-code cache on software boards: a cache it
// may not trust, or a cache file it cannot serve, costs a rebuild, never a
// wrong frame.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CompiledCodeSerializer.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingBlock.h"
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/RecordingSweepBuilder.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "boardscene/BoardScene.h"
#include "recorder/BlockRig.h"
#include "softboard/SoftChip.h"
#include "support/ScopedTraceCallback.h"
#include "support/TempDir.h"

namespace {

std::vector<std::string> g_cacheLines;

void CaptureCacheLine(uint64_t, TRACE_SEVERITY_ENUM, const char*, const char* text)
{
    g_cacheLines.emplace_back(text);
}

bool Traced(const std::string& part)
{
    for (const std::string& line : g_cacheLines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> CodeFiles(const std::string& folder)
{
    std::vector<std::string> names;
    if (std::filesystem::exists(folder))
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string().find("_CompiledCode.bin") != std::string::npos)
                names.push_back(e.path().filename().string());
    return names;
}

// The shared block with the cache on, its trace lines captured.
struct CacheRig : RecorderTest::BlockRig {
    void Apply()
    {
        g_cacheLines.clear();
        block.SetDirtyFlag();
        block.ApplySettings();
    }

    const TestSupport::ScopedTraceCallback tracing{&CaptureCacheLine};
};

}  // namespace

// Every record of the cached program loses the memory index of its last
// port (the group's reference), its digest made right: the file is a miss,
// the rebuild replaces it and the frame divides by the reference's own
// samples rather than another port's.
TEST(RecordingBlockCache, ACachedRecordWithoutAPortsMemoryIndexIsRebuiltAndRecordsTheScene)
{
    CacheRig r;
    r.Apply();
    const std::string folder = r.rig.CacheFolder();
    const std::vector<std::string> files = CodeFiles(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::string bytes = TestSupport::ReadFile(folder + "/" + files[0]);
    CompiledCodeCacheKey::Digest key{};
    std::copy_n(bytes.begin() + 12, key.size(), key.begin());
    std::istringstream in(bytes);
    std::vector<SeqPage*> pages;
    std::string reason;
    ASSERT_TRUE(CompiledCodeSerializer::ReadCacheFile(in, key, {1, 2}, pages, reason)) << reason;
    int forged = 0;
    for (SeqPage* page : pages)
        for (RecordObject* record : page->GetRecordObj()) {
            std::map<int, int> indexes = record->GetRxPortsToMemoryIndexes();
            indexes.erase(record->GetRxPorts().back());
            record->SetRxPortsToMemoryIndexes(indexes);
            ++forged;
        }
    ASSERT_GT(forged, 0);
    ASSERT_TRUE(CompiledCodeFolder(folder, true).Write(files[0], key, pages));
    CompiledCodeSerializer::FreeProgram(pages);

    r.Apply();
    EXPECT_TRUE(Traced("without a memory index")) << "the forged file was served";
    r.ExpectAFrameOfTheScene(folder);
}

// A "BuiltSweep" folder that others may write, or that another user owns:
// traced, not used and left as it was; the block builds without the cache
// and records the scene (mapped from the pages a trusted build cached
// elsewhere).
TEST(RecordingBlockCache, AnUntrustedCacheFolderIsNotUsedAndTheBlockStillRecordsTheScene)
{
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
    };
    for (const Case& c : {Case{"mode 0777", 0777, ::geteuid()}, Case{"another user's", 0700, 65534}}) {
        SCOPED_TRACE(c.name);
        CacheRig r;
        r.Apply();
        const std::string folder = r.rig.CacheFolder();
        const std::string trusted = r.rig.dir.file("trusted");
        std::filesystem::rename(folder, trusted);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.owner, static_cast<gid_t>(-1)), 0);

        r.Apply();
        EXPECT_TRUE(Traced("Compiled code cache folder " + folder)) << "the folder was used";
        EXPECT_TRUE(CodeFiles(folder).empty());
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.owner);
        r.ExpectAFrameOfTheScene(trusted);
    }
}
