/*
 * Reorders a sweep's frequencies, given in GHz, with a fixed-seed Lehmer generator, so every new
 * randomizer given the same input returns the same order. Randomize reads the instrument's
 * GainPolicy. Outside policies 1 and 2 it only groups and shuffles by LO through ShuffleByLo.
 * Under them, DivideFreqsIntoGainPerPortGroups first splits the frequencies by the gain tables'
 * start and stop frequencies and shuffles the group order into gainGroups, and each group is then
 * LO-shuffled in that order. Every shuffle draws from the one shuffleEngine state, so the sequence
 * of calls fixes the result.
 */
#include "Applications/AppBlocks/RecordingBlock/RecordingBlock.Shared/FrequenciesRandomizer.h"

#include <algorithm>
#include <limits>

#include "Core/xCore/xCore.Shared/Commands/RxGainCommand.h"
#include "Core/xCore/xCore.Shared/Commands/TxGainCommand.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Core/xCore/xCore.Shared/Model/IInstrumentModel.h"
#include "Libraries/ProjectUtils/TraceClass.h"
#include "Libraries/ProjectUtils/XException.h"

namespace Korvat {

FrequenciesRandomizer::FrequenciesRandomizer(Korvat::Interface::Services& s, IInstrumentModel* m)
    : model(m), services(s)
{
}

FrequenciesRandomizer::~FrequenciesRandomizer() = default;

uint32_t FrequenciesRandomizer::Draw()
{
    // Minimal standard: x := 48271 x mod (2^31 - 1), in 64 bits so it never
    // overflows.
    shuffleEngine = static_cast<uint32_t>((static_cast<uint64_t>(shuffleEngine) * 48271u) % 2147483647u);
    // From the seed 770 the first draw is 770 x 48271 = 37168670, below the modulus, so it stands
    // unreduced; with a nonzero seed below the prime modulus the state never reaches zero.
    return shuffleEngine;
}

std::vector<double> FrequenciesRandomizer::ShuffleByLo(const std::vector<double>& frequencies,
                                                       const LoCallback& callback)
{
    std::map<double, std::vector<double>> byLo;
    for (double f : frequencies) {
        double nco = 0;
        double lo = 0;
        // The callback takes MHz, hence the factor 1000 on the GHz value; only the LO it returns
        // is kept, so frequencies sharing an LO land in one bucket.
        callback(f * 1000.0, nco, lo);
        byLo[lo].push_back(f);
    }
    std::vector<std::vector<double>> groups;
    // Buckets are shuffled one by one in ascending LO order, which is std::map order, and then the
    // buckets themselves, so the draws are consumed in a fixed sequence.
    for (auto& [lo, members] : byLo) {
        Shuffle(members);
        groups.push_back(members);
    }
    Shuffle(groups);
    std::vector<double> result;
    for (const std::vector<double>& group : groups) result.insert(result.end(), group.begin(), group.end());
    return result;
}

std::vector<double> FrequenciesRandomizer::Randomize(const std::vector<double>& frequencies, LoCallback callback)
{
    // GainPolicy is read afresh on each call from the instrument's general parameters; a missing
    // key counts as neither policy.
    const GeneralParametersTable generalParameters(model->GetInstrumentID(), "");
    const bool gainRoad = generalParameters.Contains("GainPolicy") &&
                          (generalParameters.GetValueAsInt("GainPolicy") == 1 ||
                           generalParameters.GetValueAsInt("GainPolicy") == 2);
    if (!gainRoad) return ShuffleByLo(frequencies, callback);

    double lowest = std::numeric_limits<double>::max();
    double highest = std::numeric_limits<double>::min();
    DivideFreqsIntoGainPerPortGroups(frequencies, lowest, highest);
    std::vector<double> result;
    // Each group's members are replaced by their LO-shuffled order, so GainGroups afterwards lists
    // the frequencies as they are returned.
    for (auto& [key, members] : gainGroups) {
        members = ShuffleByLo(members, callback);
        result.insert(result.end(), members.begin(), members.end());
    }
    TraceClass::__Trace__(3, "Randomize", "The number of gain groups is: %d", static_cast<int>(gainGroups.size()));
    return result;
}

std::vector<double> FrequenciesRandomizer::GainTableBoundaries()
{
    // Chip 0's gain commands hold the device's per-port tables.
    auto* tx = dynamic_cast<TxGainCommand*>(model->GetSequencerCommandByAppName("M000_TxGain"));
    auto* rx = dynamic_cast<RxGainCommand*>(model->GetSequencerCommandByAppName("M000_RxGain"));
    if (tx == nullptr || rx == nullptr)
        RaiseXException(1, 0x50015, 0, "M000_TxGain and M000_RxGain must be gain commands", __FILE__,
                        "DivideFreqsIntoGainPerPortGroups", __LINE__);
    std::vector<double> bounds = tx->GetStartAndStopFreqsSteps();
    const std::vector<double> rxBounds = rx->GetStartAndStopFreqsSteps();
    bounds.insert(bounds.end(), rxBounds.begin(), rxBounds.end());
    return bounds;
}

void FrequenciesRandomizer::DivideFreqsIntoGainPerPortGroups(const std::vector<double>& frequencies, double& lowest,
                                                             double& highest)
{
    std::vector<double> bounds = GainTableBoundaries();
    // Sorted so that neighbours form ranges: bounds {2, 1, 3} give (1, 2) and (2, 3).
    std::sort(bounds.begin(), bounds.end());

    // Keys in ascending order; those of earlier calls are kept.
    std::map<GainGroupKey, std::vector<double>> groups(gainGroups.begin(), gainGroups.end());
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        // A pair of which exactly one is the default row's -1 spans nothing.
        if ((bounds[k] == -1) != (bounds[k + 1] == -1)) continue;
        groups.try_emplace({bounds[k], bounds[k + 1]});
    }
    for (double f : frequencies) {
        // The first range in ascending key order wins, so a frequency on a shared bound, such as 2
        // with (1, 2) and (2, 3), joins (1, 2); a frequency outside every range goes to the (-1,
        // -1) group.
        auto home = std::find_if(groups.begin(), groups.end(), [f](const auto& group) {
            return group.first.first <= f && f <= group.first.second;
        });
        if (home == groups.end()) home = groups.try_emplace({-1.0, -1.0}).first;
        home->second.push_back(f);
        lowest = std::min(lowest, f);
        highest = std::max(highest, f);
    }
    std::vector<GainGroupKey> keys;
    // Ranges that no frequency fell into are dropped, so gainGroups holds only non-empty groups;
    // the keys left are shuffled to set the visiting order.
    for (auto it = groups.begin(); it != groups.end();)
        if (it->second.empty())
            it = groups.erase(it);
        else
            keys.push_back((it++)->first);
    Shuffle(keys);
    gainGroups.clear();
    for (const GainGroupKey& key : keys) gainGroups.emplace_back(key, std::move(groups[key]));
}

}  // namespace Korvat
