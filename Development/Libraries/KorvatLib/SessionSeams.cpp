/*
 * Keeps one process-wide set of session seams, made of the imaging block factory, processing
 * factory, clock and device accessor factory, behind a mutex. The set starts as the defaults.
 * GetSessionSeams hands out a copy, and SetSessionSeams replaces the set after filling each null
 * member from a fresh default set, so readers never receive a null seam.
 */
#include "Libraries/KorvatLib/SessionSeams.h"

#include <mutex>

#include "Libraries/Device/DeviceAccessorFactory.h"
#include "Libraries/KorvatLib/ImagingBlockAdapter.h"
#include "Libraries/KorvatLib/ProcessingAlgorithmAdapter.h"

namespace Korvat {

namespace {

class SystemClock : public ISessionClock {
public:
    std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
};

std::mutex& SeamsMutex()
{
    static std::mutex mutex;
    return mutex;
}

SessionSeams& CurrentSeams()
{
    // Built from the defaults on first use; the language makes this first initialization
    // thread-safe, and every later access goes through SeamsMutex.
    static SessionSeams seams = DefaultSessionSeams();
    return seams;
}

}  // namespace

SessionSeams DefaultSessionSeams()
{
    SessionSeams seams;
    seams.imagingBlockFactory = std::make_shared<XalgoImagingBlockFactory>();
    seams.processingFactory = std::make_shared<ProcessingAlgorithmFactory>();
    seams.clock = std::make_shared<SystemClock>();
    seams.deviceAccessorFactory = std::make_shared<Korvat::Device::DeviceAccessorFactory>();
    return seams;
}

SessionSeams GetSessionSeams()
{
    std::lock_guard<std::mutex> lock(SeamsMutex());
    return CurrentSeams();
}

void SetSessionSeams(SessionSeams seams)
{
    // The defaults are built before the lock is taken, so the lock covers only the assignment.
    const SessionSeams defaults = DefaultSessionSeams();
    if (!seams.imagingBlockFactory)
        seams.imagingBlockFactory = defaults.imagingBlockFactory;
    if (!seams.processingFactory)
        seams.processingFactory = defaults.processingFactory;
    if (!seams.clock)
        seams.clock = defaults.clock;
    if (!seams.deviceAccessorFactory)
        seams.deviceAccessorFactory = defaults.deviceAccessorFactory;
    std::lock_guard<std::mutex> lock(SeamsMutex());
    CurrentSeams() = std::move(seams);
}

}  // namespace Korvat
