#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "Core/xCore/xCore.Linux/Event.h"
#include "Libraries/Infra/Export.h"

// A thread running function(data) on a 1 MiB stack. The thread is joinable
// and joined exactly once: by Join, by Kill or by the destructor, so the
// object never goes away while its thread still runs.
//
// Ending is cooperative: Kill raises a flag (IsKillRequested) that a function
// which can see its Thread may watch, then waits for the function to return.
// One owner drives Join and Kill; they are not meant to race each other.
class Thread {
public:
    using Function = uint32_t (*)(void*);

    // If the thread cannot be started nothing runs and Join returns the error.
    Thread(Function function, void* data);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // On the new thread: function(data), then sets the completion event and
    // returns that Set's result.
    int Run();
    // Waits for the function to finish (ms = 0: no limit; a time-out raises
    // XException 0xE0059 reason -2 and leaves the thread running and
    // joinable), then joins it. The join result, 0 on success.
    int Join(uint32_t ms);
    void Kill();
    bool IsKillRequested() const { return killRequested_.load(); }

private:
    Function function_;
    void* data_;
    pthread_attr_t attributes_;
    pthread_t handle_{};
    std::unique_ptr<Event> completion_;
    bool joinable_ = false;
    int joinResult_;
    std::atomic<bool> killRequested_{false};
};

// The thread entry handed to the operating system; exported under this bare name.
extern "C" SENVARO_EXPORT void* StartThread(void* thread);
