/*
 * Runs a recorder on a worker thread that stays one frame ahead of its caller. Start raises the
 * request flag and launches the worker, which records the first frame; GetNextRecord waits until
 * that frame is done, takes it and at once requests the next. The flags and the latest record are
 * shared state guarded by one mutex, with one condition for requests and one for readiness. A
 * worker failure is stored, ends the loop, and is raised by GetNextRecord, which then joins the
 * worker.
 */
#include "Libraries/KorvatLib/RecordingThread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Libraries/LibraryServices/ErrorSubclassWithExceptionInfo.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/Services.h"
#include "Libraries/LibraryServices/XExceptionError.h"
#include "Libraries/ProjectUtils/XException.h"

namespace Korvat {

using Korvat::Interface::LogSeverity;

class RecordingThreadImpl {
public:
    RecordingThreadImpl(Korvat::Recording::IRecorder& recorder_, const Korvat::Interface::Services& services_)
        : recorder(recorder_), services(services_)
    {
    }

    void Trace(const char* text) { KORVAT_LOG(services.logger, LogSeverity::DEBUG, std::string(text)); }
    void ThreadLoop();

    Korvat::Recording::IRecorder& recorder;
    const Korvat::Interface::Services& services;
    // running, busy and requested are read and written only while the mutex is held.
    bool running = false;
    std::unique_ptr<Korvat::Interface::Error> workerError;
    // busy stays true from a request until the recording finishes; GetNextRecord waits for it to
    // clear.
    bool busy = false;
    bool requested = false;
    Korvat::Recording::RecordId nextRecord;
    std::mutex mutex;
    std::condition_variable requestCondition;
    std::condition_variable readyCondition;
    std::unique_ptr<std::thread> worker;
};

void RecordingThreadImpl::ThreadLoop()
{
    using Korvat::Interface::ErrorSrcInfo;
    for (;;) {
        Trace("RecordingThread worker: Waiting to obtain mutex");
        std::unique_lock<std::mutex> lock(mutex);
        // Waiting on the flag, not on the notify alone, covers spurious wakeups and the request
        // Start makes before this thread exists.
        requestCondition.wait(lock, [this] { return requested; });
        // Cleared at once so the next pass waits for a new request.
        requested = false;
        Trace("RecordingThread worker: Triggered");
        // Stop sets running false and raises a request, so the worker exits here without
        // recording.
        if (!running || workerError) {
            Trace("RecordingThread worker: Stopping thread...");
            return;
        }
        try {
            // The mutex stays held while recording: a caller asking for the
            // frame waits on it until the recording is done.
            nextRecord = recorder.Record(false);
            Trace("RecordingThread worker: Done recording");
        } catch (const XException& e) {
            Trace("RecordingThread worker: XException");
            workerError = std::make_unique<Korvat::XExceptionError>(KORVAT_ERROR_SRC_INFO(), e,
                                                                    "XException in recording thread");
        } catch (const Korvat::Interface::Error& e) {
            Trace("RecordingThread worker: Interface::Error");
            workerError = e.Clone();
        } catch (const std::exception& e) {
            Trace("RecordingThread worker: std::exception");
            workerError = std::make_unique<Korvat::Interface::ErrorSubclassWithExceptionInfo<Korvat::Interface::Error>>(
                KORVAT_ERROR_SRC_INFO(), e, "exception in recording thread");
        } catch (...) {
            Trace("RecordingThread worker: Unknown exception");
            workerError = std::make_unique<Korvat::Interface::Error>(KORVAT_ERROR_SRC_INFO(),
                                                                     "unknown exception in recording thread");
        }
        // busy is cleared on success and on failure, so a waiting GetNextRecord always wakes and
        // finds either the record or the error.
        busy = false;
        if (workerError) {
            // After a failure the worker exits for good; running false records that it is gone.
            running = false;
            readyCondition.notify_one();
            return;
        }
        readyCondition.notify_one();
    }
}

RecordingThread::RecordingThread(Korvat::Recording::IRecorder& recorder, const Korvat::Interface::Services& services)
    : impl_(std::make_unique<RecordingThreadImpl>(recorder, services))
{
}

RecordingThread::~RecordingThread()
{
    // join inside Stop can throw, and nothing may escape the destructor.
    try {
        Stop();
    } catch (...) {
    }
}

void RecordingThread::Start()
{
    RecordingThreadImpl& d = *impl_;
    d.Trace("RecordingThread main: Start");
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.running = true;
        d.requested = true;
        d.busy = true;
    }
    d.requestCondition.notify_one();
    // The request is already set, so the worker's first wait returns at once and it records the
    // first frame.
    d.worker = std::make_unique<std::thread>(&RecordingThread::run, this);
}

void RecordingThread::run(RecordingThread* self)
{
    self->impl_->ThreadLoop();
}

Korvat::Recording::RecordId RecordingThread::GetNextRecord(bool lockRecord)
{
    RecordingThreadImpl& d = *impl_;
    d.Trace("RecordingThread main: Waiting to obtain mutex");
    std::unique_lock<std::mutex> lock(d.mutex);
    d.readyCondition.wait(lock, [&d] { return !d.busy; });
    d.Trace("RecordingThread main: New recording ready, reading...");
    if (d.workerError) {
        d.Trace("RecordingThread main: Error in worker thread, aborting");
        // The stored error is rebuilt as a plain Error from its source info and message while
        // still under the lock, so its subclass is not kept.
        Korvat::Interface::Error raised(d.workerError->SourceInfo(), d.workerError->what());
        // The lock must be released first: Stop takes the same mutex and joins the worker.
        lock.unlock();
        Stop();
        throw raised;
    }
    Korvat::Recording::RecordId result = d.nextRecord;
    // The record is locked while the mutex is still held, before the worker is asked for another.
    if (lockRecord)
        result.Lock();
    // busy is set before the notify, so the next GetNextRecord waits until this new frame is done.
    d.busy = true;
    d.requested = true;
    d.requestCondition.notify_one();
    return result;
}

void RecordingThread::Stop()
{
    RecordingThreadImpl& d = *impl_;
    d.Trace("RecordingThread main: Stop");
    // A second Stop, or one after GetNextRecord already stopped the worker, returns here.
    if (!d.worker) {
        d.Trace("RecordingThread main: Worker thread already stopped");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.running = false;
        d.requested = true;
    }
    d.requestCondition.notify_one();
    // join returns once the worker sees running false, or at once if it already exited after an
    // error.
    d.worker->join();
    d.worker.reset();
}

}  // namespace Korvat
