// Fuzzes MatFileHandler::Load, seeded with the MAT fixtures of tests/valuetree/data
// (how to build and run: tests/fuzz/CMakeLists.txt). Run it with
//
//   export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=200
//   build-fuzz/tests/fuzz/mat_reader_fuzzer <folders as for every target> -max_len=65536
//       -max_total_time=600 -rss_limit_mb=6144 -malloc_limit_mb=65536       (one line)
//
// matio sizes its buffers from the dimensions in the file before anything of
// ours runs, so a small file can ask for gigabytes: the ASAN_OPTIONS let such
// an allocation fail inside matio instead of ending the run as an
// out-of-memory finding.
//
// A refusal (MatlabError) is a correct answer; anything else that escapes, and
// every sanitizer report, is a finding.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include <matio.h>

#include "Algorithms/Runtime/MatFileHandler.h"

namespace {
void quiet(int, char*) {}

// Walks what was read the way record readers do, so that every value is touched.
void touch(DynamicObjContainer& c, int depth)
{
    if (depth > 64)
        return;
    auto visit = [&](DynamicObject* e) {
        if (DynamicObjContainer::holds<DynamicObjContainer>(e))
            touch(DynamicObjContainer::exactValue<DynamicObjContainer>(e), depth + 1);
        else if (DynamicObjContainer::holds<XMat<DynamicObjContainer>>(e)) {
            auto& m = DynamicObjContainer::exactValue<XMat<DynamicObjContainer>>(e);
            for (Eigen::Index k = 0; k < m.size(); ++k)
                touch(m.data()[k], depth + 1);
        } else if (DynamicObjContainer::holds<XMat<double>>(e)) {
            volatile double sum = DynamicObjContainer::exactValue<XMat<double>>(e).sum();
            (void)sum;
        } else if (DynamicObjContainer::holds<std::string>(e)) {
            volatile std::size_t n = DynamicObjContainer::exactValue<std::string>(e).size();
            (void)n;
        }
    };
    for (auto& item : c.items)
        visit(item.get());
    for (auto& item : c.namedItems)
        visit(item.second.get());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Mat_LogInitFunc("mat_reader_fuzzer", quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // matio reads from a path: an in-memory file keeps the run off the disk.
    const int fd = memfd_create("mat", 0);
    if (fd < 0)
        return 0;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        MatFileHandler handler;
        handler.Load(path);
        touch(handler.container, 0);
    } catch (const MatlabError&) {
    } catch (const std::bad_alloc&) {
        // matio sizes a numeric array's buffer from its dimensions; asking for
        // more than memory holds fails like any allocation.
    }
    close(fd);
    return 0;
}
