/*
 * Routes every poll's clock reading and pause through one process-wide, replaceable Source held by
 * a shared pointer under a mutex. Each call copies the pointer under the lock and uses it
 * unlocked, falling back per member to steady_clock and milisleep.
 */
#include "Core/xCore/xCore.Shared/Protocol/PollClock.h"

#include <memory>
#include <mutex>
#include <utility>

#include "Core/xCore/xCore.Linux/OsFunctions.h"

namespace {

std::mutex& SeamMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Replaced whole, so a poll on another thread keeps the source it copied.
std::shared_ptr<const PollClock::Source>& Installed()
{
    static std::shared_ptr<const PollClock::Source> source;
    return source;
}

std::shared_ptr<const PollClock::Source> Current()
{
    // The lock guards only the pointer copy; the source's functions run outside it, so a long
    // pause does not block Set.
    std::lock_guard<std::mutex> lock(SeamMutex());
    return Installed();
}

}  // namespace

PollClock::Duration PollClock::Now()
{
    const auto source = Current();
    if (source && source->now)
        return source->now();
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

void PollClock::Pause(unsigned ms)
{
    const auto source = Current();
    if (source && source->pause)
        source->pause(ms);
    else
        milisleep(ms);
}

PollClock::Source PollClock::Set(Source source)
{
    auto next = std::make_shared<const Source>(std::move(source));
    std::lock_guard<std::mutex> lock(SeamMutex());
    auto previous = std::exchange(Installed(), std::move(next));
    // Before any Set the slot is null, so the first call returns an empty Source, which means the
    // defaults.
    return previous ? *previous : Source{};
}

void PollClock::Reset()
{
    // An empty Source makes Now and Pause both use the defaults again.
    Set(Source{});
}
