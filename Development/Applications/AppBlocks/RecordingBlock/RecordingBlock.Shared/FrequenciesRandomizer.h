#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "Libraries/LibraryServices/Services.h"

class IInstrumentModel;

namespace Korvat {

// Reorders a sweep's frequencies reproducibly: frequencies the tuner reaches
// from one LO stay together, the LO groups and their members are shuffled,
// and under the per-port gain policies (1, 2) the frequencies are first
// split into groups sharing the gain tables' rows. Every shuffle of a
// randomizer draws from one minimal-standard generator seeded with 770.
class FrequenciesRandomizer {
public:
    // (frequency MHz, out NCO offset, out LO frequency); only the LO is used.
    using LoCallback = std::function<void(double, double&, double&)>;
    using GainGroupKey = std::pair<double, double>;

    FrequenciesRandomizer(Korvat::Interface::Services& services, IInstrumentModel* model);
    ~FrequenciesRandomizer();

    // Frequencies in GHz.
    std::vector<double> Randomize(const std::vector<double>& frequencies, LoCallback callback);
    void DivideFreqsIntoGainPerPortGroups(const std::vector<double>& frequencies, double& lowest, double& highest);

    // The gain groups in the order Randomize visits them.
    const std::vector<std::pair<GainGroupKey, std::vector<double>>>& GainGroups() const { return gainGroups; }

    // The generator's draw and the shuffle built on it (k from n down to 2:
    // swap k-1 with draw mod k). Not std::shuffle: its order is the
    // library's own.
    uint32_t Draw();
    template <typename T>
    void Shuffle(std::vector<T>& items)
    {
        for (std::size_t k = items.size(); k >= 2; --k) {
            const std::size_t j = Draw() % k;
            std::swap(items[k - 1], items[j]);
        }
    }

private:
    std::vector<double> ShuffleByLo(const std::vector<double>& frequencies, const LoCallback& callback);
    // Every start and stop frequency of the transmit, then the receive
    // per-port gain table.
    std::vector<double> GainTableBoundaries();

    // Kept in visiting order; looked up by key with a linear search (a
    // handful of groups).
    std::vector<std::pair<GainGroupKey, std::vector<double>>> gainGroups;
    IInstrumentModel* model;
    Korvat::Interface::Services services;
    uint32_t shuffleEngine = 770;
};

}  // namespace Korvat
