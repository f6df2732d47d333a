#pragma once

#include <memory>

#include "Libraries/Recorder/Impl/IRecorder.h"

namespace Korvat::Interface {
struct Services;
}

namespace Korvat {

class RecordingThreadImpl;

// Records frames on a worker thread, exactly one frame ahead of its caller.
// A failure of the worker is kept and raised from every later GetNextRecord.
class RecordingThread {
public:
    RecordingThread(Korvat::Recording::IRecorder& recorder, const Korvat::Interface::Services& services);
    ~RecordingThread();
    RecordingThread(const RecordingThread&) = delete;
    RecordingThread& operator=(const RecordingThread&) = delete;

    void Start();
    // Waits for the frame in progress, hands it out (read-locked when
    // lockRecord) and lets the worker record the next one.
    Korvat::Recording::RecordId GetNextRecord(bool lockRecord);
    void Stop();

    static void run(RecordingThread* self);

private:
    std::unique_ptr<RecordingThreadImpl> impl_;
};

}  // namespace Korvat
