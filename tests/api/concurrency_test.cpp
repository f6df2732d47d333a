// The status query answers without the library lock, and whole
// initialise-to-clean cycles leave no threads, handles or memory behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <dirent.h>
#include <malloc.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Libraries/KorvatUtils/Impl/AntennaPair.h"
#include "Libraries/Recorder/Impl/IRecorder.h"
#include "Libraries/Recorder/Impl/IRecorderFactory.h"
#include "session/support/ApiFixture.h"

using namespace SessionTest;

namespace {

// Holds every recording of the simulated recorder until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return open; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

class GatedRecorder : public Korvat::Recording::IRecorder {
public:
    GatedRecorder(std::shared_ptr<Korvat::Recording::IRecorder> inner, std::shared_ptr<Gate> gate, int freeRecords)
        : inner_(std::move(inner)), gate_(std::move(gate)), freeRecords_(freeRecords)
    {
    }
    const std::vector<double>& GetFrequencies_Hz() const override { return inner_->GetFrequencies_Hz(); }
    const std::vector<Korvat::Interface::AntennaPair>& GetAntennaPairs() const override
    {
        return inner_->GetAntennaPairs();
    }
    const std::vector<Korvat::Interface::PortPair>& GetPortPairs() const override { return inner_->GetPortPairs(); }
    void Start() override { inner_->Start(); }
    void Stop() override { inner_->Stop(); }
    Korvat::Recording::RecordId Record(bool keepLocked) override
    {
        if (--freeRecords_ < 0)
            gate_->Wait();
        return inner_->Record(keepLocked);
    }
    void SetPhasors(Korvat::SlotId slot, const Korvat::Interface::AntennaPair& pair,
                    const Korvat::Recording::Phasors& phasors) override
    {
        inner_->SetPhasors(slot, pair, phasors);
    }

private:
    std::shared_ptr<Korvat::Recording::IRecorder> inner_;
    std::shared_ptr<Gate> gate_;
    std::atomic<int> freeRecords_;
};

int CountEntries(const char* folder)
{
    DIR* dir = opendir(folder);
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (readdir(dir) != nullptr)
        ++count;
    closedir(dir);
    return count;
}

struct Usage {
    int threads = 0;
    int handles = 0;
    size_t heap = 0;
};

Usage Measure()
{
    Usage u;
    u.threads = CountEntries("/proc/self/task");
    u.handles = CountEntries("/proc/self/fd");
    u.heap = mallinfo2().uordblks;
    return u;
}

// A thread per query, each calling it over and over until Stop and counting
// the answers its query did not expect.
class QueryPollers {
public:
    explicit QueryPollers(const std::vector<std::function<bool()>>& queries)
    {
        for (const std::function<bool()>& query : queries)
            threads_.emplace_back([this, query] {
                while (!done_.load())
                    if (!query())
                        ++oddResults_;
            });
    }
    ~QueryPollers() { Stop(); }
    QueryPollers(const QueryPollers&) = delete;
    QueryPollers& operator=(const QueryPollers&) = delete;

    void Stop()
    {
        done_ = true;
        for (std::thread& t : threads_)
            if (t.joinable())
                t.join();
    }
    int OddResults() const { return oddResults_.load(); }

private:
    std::atomic<bool> done_{false};
    std::atomic<int> oddResults_{0};
    std::vector<std::thread> threads_;
};

}  // namespace

TEST(ApiConcurrency, StatusAnswersWhileATriggerHoldsTheLibraryLock)
{
    auto gate = std::make_shared<Gate>();
    StandIns standIns;
    // Start's first frame records freely; the frame after it waits at the gate.
    standIns.Install([gate](Korvat::Recording::RecorderObjs& objs) {
        objs.recorder = std::make_shared<GatedRecorder>(objs.recorder, gate, 1);
    });
    SettingsFolder settings;
    ASSERT_OK(Senvaro_Initialize(settings.WriteIniConfig("test.ini").c_str()));
    ASSERT_OK(Senvaro_ConnectAny());
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    ASSERT_OK(Senvaro_Start());

    std::atomic<bool> triggered{false};
    std::thread trigger([&] {
        // Waits inside the library lock until the poller opens the gate.
        EXPECT_EQ(Senvaro_Trigger(), SENVARO_RESULT_SUCCESS);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Senvaro_Trigger(), SENVARO_RESULT_SUCCESS);
        triggered = true;
    });
    // These polls can only finish while the trigger thread waits at the gate
    // if the status query takes no library lock.
    for (int poll = 0; poll < 1000; ++poll) {
        APP_STATUS status = -1;
        ASSERT_EQ(Senvaro_GetStatus(&status, nullptr), SENVARO_RESULT_SUCCESS);
        ASSERT_EQ(status, SENVARO_STATUS_SCANNING);
    }
    EXPECT_FALSE(triggered.load());
    gate->Open();
    while (!triggered.load()) {
        APP_STATUS status = -1;
        ASSERT_EQ(Senvaro_GetStatus(&status, nullptr), SENVARO_RESULT_SUCCESS);
    }
    trigger.join();
    EXPECT_OK(Senvaro_Clean());
}

TEST(ApiConcurrency, StatusIsSafeAgainstACleanOnAnotherThread)
{
    StandIns standIns;
    standIns.Install();
    SettingsFolder settings;
    const std::string config = settings.WriteIniConfig("test.ini");
    std::atomic<bool> done{false};
    std::thread poller([&] {
        while (!done.load()) {
            APP_STATUS status = -1;
            double param = 0;
            EXPECT_EQ(Senvaro_GetStatus(&status, &param), SENVARO_RESULT_SUCCESS);
            EXPECT_GE(status, SENVARO_STATUS_NOT_INITIALIZED);
            EXPECT_LE(status, SENVARO_STATUS_CALIBRATING_NO_MOVEMENT);
        }
    });
    for (int cycle = 0; cycle < 5; ++cycle) {
        ASSERT_OK(Senvaro_Initialize(config.c_str()));
        ASSERT_OK(Senvaro_ConnectAny());
        ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
        ASSERT_OK(Senvaro_Start());
        ASSERT_OK(Senvaro_Trigger());
        ASSERT_OK(Senvaro_Clean());
    }
    done = true;
    poller.join();
}

TEST(ApiConcurrency, RepeatedCyclesLeaveNothingBehind)
{
    StandIns standIns;
    standIns.Install();
    SettingsFolder settings;
    const std::string config = settings.WriteIniConfig("test.ini");
    auto cycle = [&] {
        ASSERT_OK(Senvaro_Initialize(config.c_str()));
        ASSERT_OK(Senvaro_ConnectAny());
        ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
        ASSERT_OK(Senvaro_SetArenaX(-5, 5, 1));
        ASSERT_OK(Senvaro_Start());
        ASSERT_OK(Senvaro_StartCalibration());
        for (int i = 0; i < 3; ++i)
            ASSERT_OK(Senvaro_Trigger());
        ASSERT_OK(Senvaro_Stop());
        ASSERT_OK(Senvaro_Clean());
        // The stand-ins keep the blocks they made for inspection.
        standIns.blocks->clear();
    };
    // The first cycles start what lives for the whole process (the Qt
    // event-loop thread, the database) and fill caches.
    for (int i = 0; i < 3; ++i)
        cycle();
    const Usage before = Measure();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        cycle();
        const Usage now = Measure();
        EXPECT_EQ(now.threads, before.threads);
        EXPECT_EQ(now.handles, before.handles);
    }
    const Usage after = Measure();
    // Twenty cycles may leave allocator slack, not a session's worth.
    EXPECT_LT(after.heap, before.heap + 64 * 1024) << before.heap << " -> " << after.heap;
}

// The lock-free queries fail outside the library lock (null output, not
// initialised) and report those failures to the services object, which
// initialisation creates and Senvaro_Clean deletes under their feet.
TEST(ApiConcurrency, LockFreeQueriesSurviveInitialiseAndCleanCycles)
{
    StandIns standIns;
    standIns.Install();
    SettingsFolder settings;
    const std::string config = settings.WriteIniConfig("test.ini");
    constexpr int kCycles = 200;

    QueryPollers pollers({
        [] {
            int32_t features = -1;
            const SENVARO_RESULT valid = SenvaroAPI_GetSupportedFeatures(&features);
            const SENVARO_RESULT null = SenvaroAPI_GetSupportedFeatures(nullptr);
            return (valid == SENVARO_RESULT_SUCCESS || valid == SENVARO_RESULT_FAILURE) &&
                   null == SENVARO_RESULT_FAILURE;
        },
        [] { return Senvaro_GetStatus(nullptr, nullptr) == SENVARO_RESULT_FAILURE; },
        [] {
            APP_STATUS status = -1;
            double param = 0;
            return Senvaro_GetStatus(&status, &param) == SENVARO_RESULT_SUCCESS &&
                   status >= SENVARO_STATUS_NOT_INITIALIZED && status <= SENVARO_STATUS_CALIBRATING_NO_MOVEMENT;
        },
    });
    int cycles = 0;
    for (; cycles < kCycles; ++cycles) {
        if (Senvaro_Initialize(config.c_str()) != SENVARO_RESULT_SUCCESS ||
            Senvaro_Clean() != SENVARO_RESULT_SUCCESS)
            break;
    }
    pollers.Stop();
    EXPECT_EQ(cycles, kCycles) << Senvaro_GetErrorString();
    EXPECT_EQ(pollers.OddResults(), 0);
    // Every failure left one of its own texts behind.
    const std::string text = Senvaro_GetErrorString();
    EXPECT_TRUE(text == "Senvaro library is not initialized" || text == "Output parameter can't be null") << text;
}

// Initialisation and clean-up publish and withdraw the services object that
// the failing lock-free queries report to. Threads that keep failing those
// queries must never hold them off: every cycle ends within the bound while
// the pollers go on. A watchdog stops the pollers once a cycle overruns, so a
// starved cycle fails the test instead of hanging it.
TEST(ApiConcurrency, InitialiseAndCleanNeverWaitBehindPollingThreads)
{
    StandIns standIns;
    standIns.Install();
    SettingsFolder settings;
    const std::string config = settings.WriteIniConfig("test.ini");
    constexpr int kCycles = 200;
    // A cycle takes milliseconds, also under the sanitizers on a loaded
    // machine; a starved one waited minutes.
    constexpr auto kCycleBound = std::chrono::seconds(3);

    const std::vector<std::function<bool()>> lockFreeQueries = {
        [] {
            int32_t features = -1;
            const SENVARO_RESULT result = SenvaroAPI_GetSupportedFeatures(&features);
            return result == SENVARO_RESULT_SUCCESS || result == SENVARO_RESULT_FAILURE;
        },
        [] { return SenvaroAPI_GetSupportedFeatures(nullptr) == SENVARO_RESULT_FAILURE; },
        [] { return Senvaro_GetStatus(nullptr, nullptr) == SENVARO_RESULT_FAILURE; },
    };
    const std::function<bool()> errorText = [] { return Senvaro_GetErrorString() != nullptr; };

    for (const bool withErrorText : {false, true}) {
        SCOPED_TRACE(withErrorText ? "with a thread reading the last error" : "the three pollers");
        std::vector<std::function<bool()>> queries = lockFreeQueries;
        if (withErrorText)
            queries.push_back(errorText);
        QueryPollers pollers(queries);

        std::mutex mutex;
        std::condition_variable progressed;
        int finished = 0;
        bool overran = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(mutex);
            while (finished < kCycles) {
                const int seen = finished;
                if (!progressed.wait_for(lock, kCycleBound, [&] { return finished != seen; })) {
                    overran = true;
                    pollers.Stop();
                    return;
                }
            }
        });

        int cycles = 0;
        std::chrono::steady_clock::duration slowest{};
        for (; cycles < kCycles; ++cycles) {
            const auto start = std::chrono::steady_clock::now();
            const bool ok = Senvaro_Initialize(config.c_str()) == SENVARO_RESULT_SUCCESS &&
                            Senvaro_Clean() == SENVARO_RESULT_SUCCESS;
            slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
            std::lock_guard<std::mutex> lock(mutex);
            if (!ok || overran)
                break;
            ++finished;
            progressed.notify_all();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = kCycles;
            progressed.notify_all();
        }
        watchdog.join();
        pollers.Stop();
        EXPECT_FALSE(overran) << "cycle " << cycles << " took longer than " << kCycleBound.count() << " s";
        EXPECT_EQ(cycles, kCycles) << Senvaro_GetErrorString();
        EXPECT_LT(slowest, kCycleBound);
        EXPECT_EQ(pollers.OddResults(), 0);
        APP_STATUS status = SENVARO_STATUS_NOT_INITIALIZED;
        Senvaro_GetStatus(&status, nullptr);
        if (status != SENVARO_STATUS_NOT_INITIALIZED)
            Senvaro_Clean();
    }
}
