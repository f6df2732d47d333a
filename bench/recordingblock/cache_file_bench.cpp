// A compiled-code cache file whose payload is the smallest pages there are
// (12 zero bytes each) under a wrong digest, refused by the cache reader,
// against reading and hashing the same file once. Prints the ratio; the
// counter maxrss_MiB is the process's peak resident memory so far.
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

// The file, written once per process into the temporary folder (removed by
// main).
bool g_written = false;

const std::string& WrongDigestFile()
{
    static const std::string path = [] {
        const char* mib = std::getenv("SENVARO_BENCH_CACHE_MIB");
        const uint64_t payload = (mib != nullptr ? std::strtoull(mib, nullptr, 10) : 16) << 20;
        const uint64_t pages = (payload - 4) / 12;
        const uint64_t bytes = 4 + 12 * pages;
        // The header of an empty payload, its length made the file's.
        std::string head = CompiledCodeSerializer::FileBytes(BenchKey(), "");
        for (int i = 0; i < 8; ++i)
            head[44 + i] = static_cast<char>((bytes >> (8 * i)) & 0xFF);
        for (int i = 0; i < 4; ++i)
            head.push_back(static_cast<char>((pages >> (8 * i)) & 0xFF));
        const std::string name = "/tmp/senvaro_cache_bench_" + std::to_string(::getpid()) + ".bin";
        g_written = true;
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << head;
        const std::vector<char> zeros(1 << 20, '\0');
        for (uint64_t left = bytes - 4; left > 0;) {
            const uint64_t n = std::min<uint64_t>(left, zeros.size());
            out.write(zeros.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
        return name;
    }();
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

// The reference: the file read once in 64 KiB chunks, every byte hashed.
void BM_ReadAndHashOnce(benchmark::State& state)
{
    const std::string& path = WrongDigestFile();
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

BENCHMARK(BM_ReadAndHashOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseWrongDigest)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    const int result = BenchSupport::RunAndPrintRatio(argc, argv, "BM_RefuseWrongDigest", "BM_ReadAndHashOnce",
                                                      "refusing a wrong digest / reading and hashing the file once");
    if (g_written)
        ::unlink(WrongDigestFile().c_str());
    return result;
}
