#pragma once

#include <memory>

class SweepParameters;
class RecordingSweepBuilder;
class RecordingSweepDataParser;
class ISweepExecutor;

namespace Korvat::Recording {
class PortAntennaMapper;
}

// One named entry of the recording block: frozen sweep settings with the
// builder that compiled them, the parser that turns their recordings into
// phasors, the executor that runs them and the mapping they were saved with.
// A new entry is empty; an entry whose save failed part-way stays as far as
// it got.
struct RecordingCompiledSettings {
    RecordingCompiledSettings();
    // Builder, parser, executor, settings, then the mapper.
    ~RecordingCompiledSettings();
    RecordingCompiledSettings(const RecordingCompiledSettings&) = delete;
    RecordingCompiledSettings& operator=(const RecordingCompiledSettings&) = delete;

    // True once every object of the entry exists.
    bool IsComplete() const;

    std::unique_ptr<SweepParameters> savedParameters;
    std::unique_ptr<RecordingSweepBuilder> sweepBuilder;
    std::unique_ptr<RecordingSweepDataParser> dataParser;
    std::unique_ptr<ISweepExecutor> sweepExecutor;
    std::shared_ptr<Korvat::Recording::PortAntennaMapper> savedMapper;
};
