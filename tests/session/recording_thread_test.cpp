// The recording thread over the simulated recorder: one frame ahead, hand-over
// with a slot lock, and a failed recording reported from every later request.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Libraries/Device/DeviceAccessorSim.h"
#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/KorvatLib/RecordingThread.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/Library.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/Recorder/Impl/IRecorder.h"
#include "Libraries/Recorder/Impl/RecorderFactory.h"
#include "session/support/SessionTestSupport.h"

using namespace SessionTest;
using Korvat::Recording::RecordId;

namespace {

// Keeps only the message text, dropping severity and source; the mutex is needed because the
// recording thread logs while the test thread counts.
class CapturingLogger : public Korvat::Interface::ILogger {
public:
    void WriteLog(Korvat::Interface::LogSeverity, const std::string& message, const char*, const char*,
                  int32_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(message);
    }
    void flush() override {}
    // Counts exact whole-message matches, so a message with extra text is not counted.
    int Count(const std::string& message)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(std::count(lines.begin(), lines.end(), message));
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Counts the recordings of the simulated recorder and lets a test wait for a
// count; fails the way it is told from a given recording on.
class CountingRecorder : public Korvat::Recording::IRecorder {
public:
    explicit CountingRecorder(std::shared_ptr<Korvat::Recording::IRecorder> inner) : inner_(std::move(inner)) {}
    const std::vector<double>& GetFrequencies_Hz() const override { return inner_->GetFrequencies_Hz(); }
    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairs() const override
    {
        return inner_->GetAntennaPairs();
    }
    const std::vector<Korvat::Interface::PortPair>& GetPortPairs() const override { return inner_->GetPortPairs(); }
    void Start() override { inner_->Start(); }
    void Stop() override { inner_->Stop(); }
    // The number is taken under the lock before any failure, so started_ counts failed attempts
    // too, while finished_ counts only completed ones; with failFrom 2, the first call records and
    // the second throws without reaching the inner recorder.
    RecordId Record(bool keepLocked) override
    {
        int number;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            number = ++started_;
        }
        // failFrom 0 turns failing off; fail is only called when failFrom is positive.
        if (failFrom > 0 && number >= failFrom)
            fail();
        // The lock is released around the inner recording, so Started and WaitFinished never block
        // behind it.
        RecordId id = inner_->Record(keepLocked);
        std::lock_guard<std::mutex> lock(mutex_);
        ++finished_;
        // Incremented and notified under the lock, so a waiter between its check and its wait
        // cannot miss the change.
        changed_.notify_all();
        return id;
    }
    void SetPhasors(Korvat::SlotId slot, const Korvat::Interface::AntennaPair& pair,
                    const Korvat::Recording::Phasors& phasors) override
    {
        inner_->SetPhasors(slot, pair, phasors);
    }
    void WaitFinished(int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate returns at once when the count is already reached and guards against
        // spurious wakeups.
        changed_.wait(lock, [&] { return finished_ >= count; });
    }
    int Started()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }

    // Read by the worker without the lock, so both must be set before the thread starts, as the
    // failing test does.
    int failFrom = 0;
    std::function<void()> fail;

private:
    std::shared_ptr<Korvat::Recording::IRecorder> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int finished_ = 0;
};

// The simulated device's recorder for the Sensor profile, over real services.
struct Rig {
    SettingsFolder settings;
    std::unique_ptr<Korvat::LibraryServices::Library> library;
    std::shared_ptr<Korvat::Interface::IDeviceAccessor> accessor;
    std::unique_ptr<Korvat::Recording::RecorderObjs> objs;
    std::shared_ptr<CountingRecorder> recorder;
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    Korvat::Interface::Services threadServices;

    Rig()
    {
        Korvat::Infra::PropertyTree tree;
        tree.Parse(settings.WriteIniConfig("rig.ini"));
        library = std::make_unique<Korvat::LibraryServices::Library>(tree);
        accessor = std::make_shared<Korvat::Device::DeviceAccessorSim>(library->GetServices());
        // Takes the first device the simulated accessor lists; the rig depends on there being at
        // least one.
        const Korvat::Id id = accessor->GetDevices(false).front();
        objs = Korvat::Recording::RecorderFactory(library->GetServices()).CreateRecorder(accessor, id, "Sensor");
        recorder = std::make_shared<CountingRecorder>(objs->recorder);
        recorder->Start();
        // Only the logger is filled in, so the thread sees just the messages it logs.
        threadServices.logger = logger;
    }
    // The recorder started in the constructor is stopped here, after any thread in the test has
    // already been destroyed.
    ~Rig() { recorder->Stop(); }
};

std::string Thrown(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Korvat::Interface::Error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(RecordingThread, RecordsExactlyOneFrameAhead)
{
    Rig rig;
    Korvat::RecordingThread thread(*rig.recorder, rig.threadServices);
    thread.Start();
    // Handing out the first frame starts the worker on the next, so two recordings finish before
    // it waits.
    const RecordId first = thread.GetNextRecord(true);
    // The worker records the next frame at once, and then waits.
    rig.recorder->WaitFinished(2);
    // As the session does: the frame read last is released before the next
    // one is asked for.
    first.Unlock();
    // The second request gets the frame recorded ahead and starts exactly one more; a third
    // started count, not four, shows the worker stays one frame ahead.
    const RecordId second = thread.GetNextRecord(true);
    EXPECT_NE(first.Value(), second.Value());
    rig.recorder->WaitFinished(3);
    EXPECT_EQ(rig.recorder->Started(), 3);
    // The handed-out frame is read-locked for its holder and readable.
    EXPECT_EQ(second.GetPhasors(rig.recorder->GetAntennaPairs().front()).size(),
              rig.recorder->GetFrequencies_Hz().size());
    second.Unlock();
    thread.Stop();
    // A second Stop only logs that the worker is already stopped, exactly once.
    thread.Stop();
    EXPECT_EQ(rig.logger->Count("RecordingThread main: Worker thread already stopped"), 1);
}

TEST(RecordingThread, FailedRecordingIsRaisedFromEveryLaterRequest)
{
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string prefix;
    };
    const Case cases[] = {
        {"device", [] { RAISE_XEXCEPTION(1, static_cast<ErrorsList>(0x30003), 0, "sweep"); },
         "XException in recording thread : "},
        {"library", [] { throw Korvat::Interface::Error(KORVAT_ERROR_SRC_INFO(), "board gone"); }, "board gone"},
        {"standard", [] { throw std::runtime_error("bad frame"); },
         "exception in recording thread : exception (type St13runtime_error), text: [bad frame]"},
        {"unknown", [] { throw 7; }, "unknown exception in recording thread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // The first recording succeeds and the one recorded ahead fails.
        rig.recorder->failFrom = 2;
        rig.recorder->fail = c.fail;
        Korvat::RecordingThread thread(*rig.recorder, rig.threadServices);
        thread.Start();
        thread.GetNextRecord(true).Unlock();
        // Both requests throw, so the failure is kept and reported again rather than cleared after
        // its first report.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::string text = Thrown([&] { thread.GetNextRecord(true); });
            EXPECT_EQ(text.substr(0, c.prefix.size()), c.prefix) << text;
        }
        // Two starts mean the worker made no further recording after the failure.
        EXPECT_EQ(rig.recorder->Started(), 2);
        thread.Stop();
        EXPECT_GE(rig.logger->Count("RecordingThread main: Worker thread already stopped"), 2);
    }
}

TEST(RecordingThread, DestroyingAWaitingThreadStopsItsWorker)
{
    Rig rig;
    {
        // The thread is destroyed while its worker waits after the single frame it recorded ahead.
        Korvat::RecordingThread thread(*rig.recorder, rig.threadServices);
        thread.Start();
        rig.recorder->WaitFinished(1);
    }
    // One start and one stopping line show that the destructor stopped the worker without letting
    // it record again.
    EXPECT_EQ(rig.recorder->Started(), 1);
    EXPECT_EQ(rig.logger->Count("RecordingThread worker: Stopping thread..."), 1);
}
