// Compiled-code cache files whose payload is the smallest pages there are
// (12 zero bytes each), under a wrong digest and under their own, or one page
// of short labels under its own, refused by the cache reader, each against
// reading and hashing the same file once.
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
#include <functional>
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

uint64_t PayloadBytesAsked()
{
    const char* mib = std::getenv("SENVARO_BENCH_CACHE_MIB");
    return (mib != nullptr ? std::strtoull(mib, nullptr, 10) : 16) << 20;
}

std::string Le32(uint64_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

// Writes a cache file whose payload `emit` hands out in pieces to the sink it
// is given, under the payload's own digest or under that of an empty one.
using PayloadSink = std::function<void(const char*, std::size_t)>;
std::string WriteCacheFile(const std::string& tag, bool rightDigest, const std::function<void(const PayloadSink&)>& emit)
{
    const std::string name = "/tmp/senvaro_cache_bench_" + std::to_string(::getpid()) + "_" + tag + ".bin";
    g_written.push_back(name);
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    // The header of an empty payload; its length and digest are set after.
    std::string head = CompiledCodeSerializer::FileBytes(BenchKey(), "");
    out << head;
    CryptoPP::SHA256 hash;
    hash.Update(BenchKey().data(), BenchKey().size());
    uint64_t bytes = 0;
    emit([&](const char* data, std::size_t n) {
        hash.Update(reinterpret_cast<const CryptoPP::byte*>(data), n);
        out.write(data, static_cast<std::streamsize>(n));
        bytes += n;
    });
    for (int i = 0; i < 8; ++i)
        head[44 + i] = static_cast<char>((bytes >> (8 * i)) & 0xFF);
    if (rightDigest)
        hash.Final(reinterpret_cast<CryptoPP::byte*>(head.data() + 52));
    out.seekp(0);
    out << head;
    return name;
}

// A payload of the smallest pages there are (12 zero bytes each), as large
// as SENVARO_BENCH_CACHE_MIB asks.
std::string EmptyPagesFile(bool rightDigest)
{
    return WriteCacheFile(rightDigest ? "right" : "wrong", rightDigest, [](const PayloadSink& sink) {
        const uint64_t pages = (PayloadBytesAsked() - 4) / 12;
        sink(Le32(pages).data(), 4);
        const std::vector<char> zeros(1 << 20, '\0');
        for (uint64_t left = 12 * pages; left > 0;) {
            const uint64_t n = std::min<uint64_t>(left, zeros.size());
            sink(zeros.data(), static_cast<std::size_t>(n));
            left -= n;
        }
    });
}

// One page of no code and no record whose label table fills the payload:
// labels with distinct four-byte names, 16 bytes each, under its own digest.
const std::string& ManyLabelsFile()
{
    static const std::string path = WriteCacheFile("labels", true, [](const PayloadSink& sink) {
        const uint64_t labels = (PayloadBytesAsked() - 16) / 16;
        const std::string head = Le32(1) + Le32(0) + Le32(0) + Le32(labels);
        sink(head.data(), head.size());
        std::string chunk;
        for (uint64_t i = 0; i < labels; ++i) {
            chunk += Le32(4);
            for (int shift = 24; shift >= 0; shift -= 8)
                chunk.push_back(static_cast<char>((i >> shift) & 0xFF));
            chunk += Le32(2) + Le32(i);
            if (chunk.size() >= (1 << 20) || i + 1 == labels) {
                sink(chunk.data(), chunk.size());
                chunk.clear();
            }
        }
    });
    return path;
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

// The cache reader on the file at `path`, which it must refuse; for the
// reason `expected` when one is given.
void Refuse(benchmark::State& state, const std::string& path, const char* expected)
{
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::vector<SeqPage*> pages;
        std::string reason;
        if (CompiledCodeSerializer::ReadCacheFile(in, BenchKey(), {1, 1}, pages, reason)) {
            CompiledCodeSerializer::FreeProgram(pages);
            state.SkipWithError("served");
        } else if (expected != nullptr && reason != expected) {
            state.SkipWithError(("refused for another reason: " + reason).c_str());
        }
        state.SetLabel(reason);
    }
    PeakMemory(state);
}

void BM_RefuseWrongDigest(benchmark::State& state) { Refuse(state, WrongDigestFile(), "digest mismatch"); }
// The same pages under their own digest: refused for what they are, since no
// sweep has that many pages.
void BM_RefuseManyEmptyPages(benchmark::State& state) { Refuse(state, RightDigestFile(), nullptr); }
// One page whose label table fills the file, under its own digest: refused
// at its count, since no page of a one-step sweep holds that many labels.
void BM_RefuseManyLabels(benchmark::State& state) { Refuse(state, ManyLabelsFile(), nullptr); }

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
void BM_ReadAndHashLabelsOnce(benchmark::State& state) { ReadAndHashOnce(state, ManyLabelsFile()); }

BENCHMARK(BM_ReadAndHashOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseWrongDigest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndHashRightDigestOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseManyEmptyPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndHashLabelsOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseManyLabels)->Unit(benchmark::kMillisecond);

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
                                 "refusing many empty pages under a right digest / reading and hashing the file once"},
                           Ratio{"BM_RefuseManyLabels", "BM_ReadAndHashLabelsOnce",
                                 "refusing a page of many labels under a right digest / reading and hashing the file once"}}) {
        const double s = reporter.Time(r.subject), t = reporter.Time(r.reference);
        if (s > 0 && t > 0)
            std::printf("ratio %s: %.2f\n", r.label, s / t);
    }
    benchmark::Shutdown();
    for (const std::string& name : g_written)
        ::unlink(name.c_str());
    return 0;
}
