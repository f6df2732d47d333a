// Compiled-code cache files whose payload is the smallest pages there are
// (12 zero bytes each), under a wrong digest and under their own, refused by
// the cache reader, each against reading and hashing the same file once.
// Prints the ratios; the counter maxrss_MiB is the process's peak resident
// memory so far (run one case alone to see its own).
//
// SENVARO_BENCH_CACHE_MIB sets the payload in MiB (default 16, at most 256).
#include <benchmark/benchmark.h>
#include <cryptopp/sha.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/CompiledCodeSerializer.h"
#include "Libraries/sequencer_compiler/SeqPage.h"
#include "support/RatioMain.h"

namespace {

const CompiledCodeCacheKey::Digest& BenchKey()
{
    static const CompiledCodeCacheKey::Digest key = CompiledCodeCacheKey().Add("bench").Finish();
    return key;
}

// The files, written once per process into the temporary folder (removed by
// main).
std::vector<std::string> g_written;

// A payload of the smallest pages there are, as large as
// SENVARO_BENCH_CACHE_MIB asks, under the digest of an empty payload or under
// its own.
std::string EmptyPagesFile(bool rightDigest)
{
    const char* mib = std::getenv("SENVARO_BENCH_CACHE_MIB");
    const uint64_t payload = (mib != nullptr ? std::strtoull(mib, nullptr, 10) : 16) << 20;
    const uint64_t pages = (payload - 4) / 12;
    const uint64_t bytes = 4 + 12 * pages;
    std::string count;
    for (int i = 0; i < 4; ++i)
        count.push_back(static_cast<char>((pages >> (8 * i)) & 0xFF));
    const std::vector<char> zeros(1 << 20, '\0');
    // The header of an empty payload, its length made the file's.
    std::string head = CompiledCodeSerializer::FileBytes(BenchKey(), "");
    for (int i = 0; i < 8; ++i)
        head[44 + i] = static_cast<char>((bytes >> (8 * i)) & 0xFF);
    if (rightDigest) {
        CryptoPP::SHA256 hash;
        hash.Update(BenchKey().data(), BenchKey().size());
        hash.Update(reinterpret_cast<const CryptoPP::byte*>(count.data()), count.size());
        for (uint64_t left = bytes - 4; left > 0;) {
            const uint64_t n = std::min<uint64_t>(left, zeros.size());
            hash.Update(reinterpret_cast<const CryptoPP::byte*>(zeros.data()), static_cast<std::size_t>(n));
            left -= n;
        }
        hash.Final(reinterpret_cast<CryptoPP::byte*>(head.data() + 52));
    }
    const std::string name = "/tmp/senvaro_cache_bench_" + std::to_string(::getpid()) +
                             (rightDigest ? "_right" : "_wrong") + ".bin";
    g_written.push_back(name);
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << head << count;
    for (uint64_t left = bytes - 4; left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, zeros.size());
        out.write(zeros.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    return name;
}

const std::string& WrongDigestFile()
{
    static const std::string path = EmptyPagesFile(false);
    return path;
}

const std::string& RightDigestFile()
{
    static const std::string path = EmptyPagesFile(true);
    return path;
}

void PeakMemory(benchmark::State& state)
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["maxrss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_RefuseWrongDigest(benchmark::State& state)
{
    const std::string& path = WrongDigestFile();
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::vector<SeqPage*> pages;
        std::string reason;
        if (CompiledCodeSerializer::ReadCacheFile(in, BenchKey(), {1, 1}, pages, reason) ||
            reason != "digest mismatch")
            state.SkipWithError(("not refused for its digest: " + reason).c_str());
    }
    PeakMemory(state);
}

// The same pages under their own digest: refused for what they are, since no
// sweep has that many pages.
void BM_RefuseManyEmptyPages(benchmark::State& state)
{
    const std::string& path = RightDigestFile();
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::vector<SeqPage*> pages;
        std::string reason;
        if (CompiledCodeSerializer::ReadCacheFile(in, BenchKey(), {1, 1}, pages, reason)) {
            CompiledCodeSerializer::FreeProgram(pages);
            state.SkipWithError("served");
        }
        state.SetLabel(reason);
    }
    PeakMemory(state);
}

// The reference: a file read once in 64 KiB chunks, every byte hashed.
void ReadAndHashOnce(benchmark::State& state, const std::string& path)
{
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        CryptoPP::SHA256 hash;
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
            hash.Update(reinterpret_cast<const CryptoPP::byte*>(buffer.data()), static_cast<std::size_t>(in.gcount()));
        CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
        hash.Final(digest);
        benchmark::DoNotOptimize(digest);
    }
    PeakMemory(state);
}

void BM_ReadAndHashOnce(benchmark::State& state) { ReadAndHashOnce(state, WrongDigestFile()); }
void BM_ReadAndHashRightDigestOnce(benchmark::State& state) { ReadAndHashOnce(state, RightDigestFile()); }

BENCHMARK(BM_ReadAndHashOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseWrongDigest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndHashRightDigestOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseManyEmptyPages)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchSupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    struct Ratio {
        const char* subject;
        const char* reference;
        const char* label;
    };
    for (const Ratio& r : {Ratio{"BM_RefuseWrongDigest", "BM_ReadAndHashOnce",
                                 "refusing a wrong digest / reading and hashing the file once"},
                           Ratio{"BM_RefuseManyEmptyPages", "BM_ReadAndHashRightDigestOnce",
                                 "refusing many empty pages under a right digest / reading and hashing the file once"}}) {
        const double s = reporter.Time(r.subject), t = reporter.Time(r.reference);
        if (s > 0 && t > 0)
            std::printf("ratio %s: %.2f\n", r.label, s / t);
    }
    benchmark::Shutdown();
    for (const std::string& name : g_written)
        ::unlink(name.c_str());
    return 0;
}
