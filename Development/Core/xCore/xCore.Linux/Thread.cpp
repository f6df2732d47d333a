/*
 * Runs a function on a joinable pthread with a 1 MiB stack and signals its end through an Event.
 * StartThread enters Run, which calls the function and then sets completion_. Join waits on that
 * event, and then Kill joins the thread. The destructor also calls Kill.
 */
#include "Core/xCore/xCore.Linux/Thread.h"

#include <cerrno>

namespace {

constexpr std::size_t kStackBytes = 1048576;

}  // namespace

// joinResult_ starts as ESRCH. Join returns this value when no thread was created, e.g. when
// attribute set-up failed.
Thread::Thread(Function function, void* data) : function_(function), data_(data), joinResult_(ESRCH)
{
    if (pthread_attr_init(&attributes_) != 0)
        return;
    if (pthread_attr_setdetachstate(&attributes_, PTHREAD_CREATE_JOINABLE) == 0 &&
        pthread_attr_setstacksize(&attributes_, kStackBytes) == 0) {
        // The event exists before the thread can reach Run.
        completion_ = std::make_unique<Event>();
        const int rc = pthread_create(&handle_, &attributes_, &StartThread, this);
        joinable_ = rc == 0;
        if (!joinable_) {
            completion_.reset();
            joinResult_ = rc;
        }
    }
    pthread_attr_destroy(&attributes_);
}

Thread::~Thread()
{
    Kill();
}

int Thread::Run()
{
    function_(data_);
    return completion_->Set();
}

int Thread::Join(uint32_t ms)
{
    if (!joinable_)
        return joinResult_;
    // ms = 0 waits without limit, as in Event::Wait.
    completion_->Wait(static_cast<int>(ms));
    Kill();
    return joinResult_;
}

void Thread::Kill()
{
    killRequested_.store(true);
    if (joinable_) {
        joinResult_ = pthread_join(handle_, nullptr);
        joinable_ = false;
    }
    completion_.reset();
}

extern "C" void* StartThread(void* thread)
{
    static_cast<Thread*>(thread)->Run();
    return nullptr;
}
