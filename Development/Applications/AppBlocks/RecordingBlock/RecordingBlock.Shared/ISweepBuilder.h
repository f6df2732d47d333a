#pragma once

#include <vector>

#include "Libraries/RecordingUtils/Impl/IPortAntennaMapper.h"

class SeqPage;
class RecordObject;

// A sweep builder as the executors see it: the compiled program and the
// record objects of each chip, owned by the builder.
class ISweepBuilder {
public:
    virtual ~ISweepBuilder() = default;
    virtual void BuildSweep(const Korvat::Recording::IPortAntennaMapper& mapper) = 0;
    virtual std::vector<SeqPage*>& GetSweepProgram(int chip) = 0;
    virtual std::vector<RecordObject*>& GetRecordingObjects(int chip) = 0;
};
