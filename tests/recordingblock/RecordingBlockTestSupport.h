#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/RecordingUtils/Impl/PortAntennaMapper.h"
#include "recordingsupport/RecordingTestSupport.h"
#include "support/TempDir.h"

namespace RecordingBlockTest {

// A committed mapper over an instrument database in a temp folder, with
// `groups` groups: group g transmits on port 2g and receives on 2g + 1 and
// 2g + 2 (the last is its reference).
class MapperFixture {
public:
    explicit MapperFixture(int groups);
    Korvat::Recording::PortAntennaMapper& mapper() { return *mapper_; }

private:
    TestSupport::TempDir dir_;
    RecordingTest::TestServices services_;
    std::unique_ptr<Korvat::Recording::PortAntennaMapper> mapper_;
};

// The value of sample i of port p at frequency index f.
using SampleFn = std::function<int16_t(int port, int freqIndex, int i)>;

// One page of one chip as the executor leaves it: record objects whose
// ports' samples lie one after the other in a host buffer.
class Page {
public:
    // Adds a record object over a sweep index (freqIndex, group) recording n
    // samples per port at sample frequency fs.
    Page& Add(int group, int freqIndex, const std::vector<int>& ports, int n, double fs, const SampleFn& sample);
    // The record objects, pointing into the page's buffer.
    std::vector<RecordObject*> Objects();

private:
    std::vector<int16_t> memory_;
    std::vector<std::unique_ptr<RecordObject>> objects_;
};

// The device-side error code that `f` raises; -1 when it raises nothing,
// -2 for any other failure.
int CodeOf(const std::function<void()>& f);

}  // namespace RecordingBlockTest
