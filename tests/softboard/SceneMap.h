#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include "softboard/SoftChip.h"

class RecordObject;
class SeqPage;
struct CompilerOutput;
namespace Korvat::Recording {
struct SamplingParams;
}

namespace SoftBoard {

// A page as a chip runs it: its code and, in page order, its record objects
// (not owned), whichever way they were made.
struct ScenePage {
    std::vector<uint16_t> codeWords;
    std::vector<RecordObject*> records;
};
ScenePage PageOf(const SeqPage& page);
ScenePage PageOf(const CompilerOutput& output);

// What a receive port hears at a frequency index of a port group: amplitude
// and phase of the tone, ports numbered across the instrument.
using PortScene = std::function<std::complex<double>(int freqIndex, int group, int globalPort)>;

// The scene of one chip running the given pages. The loaded page is found by
// its code words, the record by its start address (the records of a page lie
// one after the other from 0, each its segment size long), and the tone is
// the step-CW parser's: the intermediate frequency over the record's
// receive-memory sample rate. A record or port it cannot place has no tone.
Scene MapScene(std::vector<ScenePage> pages, const Korvat::Recording::SamplingParams& sampling,
               std::function<int(int localPort)> globalPort, PortScene scene);

}  // namespace SoftBoard
