/*
 * For each voxel in a range, sums the interpolated complex samples that its member pairs' delays
 * point to (A), and sums their gains plus a constant (D). The voxel range is split across workers
 * only when the work is large. Each result is written into the caller's A and D at its voxel
 * index.
 */
#include "Core/Algo/Pipelines/PipelineSteps.h"

#include <algorithm>
#include <atomic>

#include "Libraries/Infra/Parallel.h"
#include "Libraries/Infra/WorkerPool.h"

namespace Xalgo {

namespace {

// Zero means unset; the counts below then fall back to the pool's threads or the usable
// processors.
std::atomic<unsigned> workerSetting{0};

// Below this many pair-voxel updates starting threads costs more than it
// saves.
constexpr Eigen::Index kParallelWork = 1 << 18;

void Voxels(const DasTables& t, const std::vector<Eigen::Index>& members, Eigen::Index first, Eigen::Index last,
            std::complex<double>* A, double* D)
{
    const Eigen::Index nP = t.delays->rows();
    const std::complex<double>* s = t.signals->data();
    const double lastValid = t.nfft - 1.0;
    const bool masked = t.insideMask != nullptr && t.insideMask->size() > 0;
    // The tables hold nP pairs per voxel, one column per voxel. A mask with nP rows (and nP above
    // 1) gives one flag per pair and voxel; any other nonempty mask gives one flag per voxel.
    const bool perPair = masked && t.insideMask->rows() == nP && nP != 1;
    for (Eigen::Index v = first; v < last; ++v) {
        const Eigen::Index col = v * nP;
        const double* delay = t.delays->data() + col;
        const double* lo = t.idxLow->data() + col;
        const double* hi = t.idxHigh->data() + col;
        const double* w = t.slope->data() + col;
        const double* g = t.gain->data() + col;
        std::complex<double> a{0.0, 0.0};
        double d = 0.0;
        for (Eigen::Index p : members) {
            // The gain counts for every member pair, including one whose sample is skipped below.
            d += g[p];
            const double ts = delay[p];
            bool valid = ts >= 1.0 && ts <= lastValid;
            if (valid && masked)
                valid = (perPair ? (*t.insideMask)(p, v) : (*t.insideMask)(v)) != 0.0;
            if (!valid)
                continue;
            // lo and hi are 1-based sample indices, hence the - 1. w weighs the high sample: at
            // 0.25, three quarters come from the low one.
            const std::complex<double> low = s[static_cast<Eigen::Index>(lo[p]) - 1];
            const std::complex<double> high = s[static_cast<Eigen::Index>(hi[p]) - 1];
            a += high * w[p] + low * (1.0 - w[p]);
        }
        A[v] = a;
        D[v] = d + t.wiener;
    }
}

}  // namespace

void SetDasWorkerCount(unsigned count) { workerSetting = count; }

unsigned DasWorkerCount()
{
    const unsigned set = workerSetting;
    if (set != 0)
        return set;
    // The processors this process may run on, not the machine's: under a
    // narrower affinity more workers would only take turns.
    static const unsigned usable = Korvat::Infra::WorkerPool::usableProcessors();
    return usable;
}

void DasTableKernel(const DasTables& tables, const std::vector<Eigen::Index>& members, Eigen::Index first,
                    Eigen::Index last, std::complex<double>* A, double* D, unsigned workers,
                    Korvat::Infra::WorkerPool* pool)
{
    if (last <= first)
        return;
    const Eigen::Index voxels = last - first;
    // The caller's count comes first, then the global setting, then the pool's thread count, then
    // DasWorkerCount.
    unsigned count = workers != 0 ? workers : workerSetting.load();
    if (count == 0)
        count = pool != nullptr && pool->threads() != 0 ? pool->threads() : DasWorkerCount();
    if (voxels * static_cast<Eigen::Index>(members.size()) < kParallelWork)
        count = 1;
    count = static_cast<unsigned>(std::min<Eigen::Index>(count, voxels));
    if (count <= 1) {
        Voxels(tables, members, first, last, A, D);
        return;
    }
    // Each worker writes its own voxel range; every voxel sums its pairs in
    // the same order whatever the count, so the image does not change.
    const Eigen::Index step = (voxels + count - 1) / count;
    const auto chunk = [&](std::size_t w) {
        const Eigen::Index a = first + step * static_cast<Eigen::Index>(w);
        const Eigen::Index b = std::min(last, a + step);
        if (a < b)
            Voxels(tables, members, a, b, A, D);
    };
    if (pool != nullptr)
        pool->run(count, chunk);
    else
        Korvat::Infra::Parallel::For(0, static_cast<int>(count), [&](int w) { chunk(static_cast<std::size_t>(w)); },
                                     count, count, 1);
}

}  // namespace Xalgo
