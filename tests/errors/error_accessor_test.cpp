/*
 * Tests the error store behind error reporting. Each AddError logs the report, copies it through
 * Clone, and keeps the copy in a list indexed from 0 in arrival order. Readers walk that list
 * backwards with GetLastError and GetPrevError, optionally filtered by the thread recorded in each
 * error's source info. The store caps its size with a single too-many-errors marker, drops reports
 * whose exact type is suspended, and reports clones of the wrong type. RecordingLogger captures
 * what was logged, and SrcOn lets a test file an error under any thread id.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/ErrorAccessor.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/TooManyErrorsError.h"

namespace {

using Korvat::Interface::Error;
using Korvat::Interface::ErrorSrcInfo;
using Korvat::Interface::LogSeverity;
using Korvat::LibraryServices::ErrorAccessor;

// One captured WriteLog call. File and function are copied into strings so they outlive the
// caller's pointers.
struct LogEntry {
    LogSeverity severity;
    std::string message;
    std::string file;
    std::string function;
    int32_t line;
};

class RecordingLogger : public Korvat::Interface::ILogger {
public:
    void WriteLog(LogSeverity severity, const std::string& message, const char* file, const char* function,
                  int32_t line) override
    {
        // Locked because the per-thread test reports from two threads at once.
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back({severity, message, file, function, line});
    }
    void flush() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Counted separately so tests can check that each report is flushed.
        ++flushes;
    }

    std::mutex mutex;
    std::vector<LogEntry> entries;
    int flushes = 0;
};

class SubError : public Error {
public:
    using Error::Error;
    // Copies keep the SubError type, which the accessor needs in order to store the dynamic type.
    std::unique_ptr<Error> Clone() const override { return std::make_unique<SubError>(*this); }
};

// Forgets to override Clone: its copies come back as plain Errors.
class ForgetfulError : public Error {
public:
    using Error::Error;
};

// Returns no copy at all.
class CopylessError : public Error {
public:
    using Error::Error;
    std::unique_ptr<Error> Clone() const override { return nullptr; }
};

ErrorSrcInfo SrcOn(std::thread::id thread, int line = 1)
{
    // The accessor filters by the thread in the source record, so a test can file errors under a
    // thread that has already ended. The time is fixed at zero because no test here reads it.
    return ErrorSrcInfo("Device/DeviceAccessor.cpp", "Connect", line, 0.0, thread);
}

ErrorSrcInfo Src(int line = 1)
{
    return SrcOn(std::this_thread::get_id(), line);
}

class ErrorAccessorTest : public ::testing::Test {
protected:
    // maximum is the number of reports kept before the marker replaces further ones.
    std::unique_ptr<ErrorAccessor> Make(uint64_t maximum)
    {
        Korvat::Interface::Services services;
        services.logger = logger;
        return std::make_unique<ErrorAccessor>(maximum, services);
    }

    // Texts of the entries of `thread` (every entry when none), newest first,
    // walked the way callers do.
    static std::vector<std::string> Walk(ErrorAccessor& accessor, const ErrorAccessor::ThreadId& thread)
    {
        std::vector<std::string> texts;
        // GetLastError writes the index only when it finds an entry. Each GetPrevError takes the
        // previous index as its starting position and writes the next one, so the walk stops at
        // the first null.
        int32_t index = -1;
        for (const Error* e = accessor.GetLastError(thread, index); e != nullptr;
             e = accessor.GetPrevError(index, thread, index)) {
            texts.push_back(e->what());
        }
        return texts;
    }

    // A fresh logger per test, shared with every accessor that Make creates.
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
};

TEST_F(ErrorAccessorTest, ReportsAreLoggedAndStoredInOrder)
{
    auto accessor = Make(1000);
    accessor->AddError(Error(Src(12), "first"));
    accessor->AddError(SubError(Src(13), "second"));

    ASSERT_EQ(logger->entries.size(), 2u);
    EXPECT_EQ(logger->entries[0].severity, LogSeverity::ERROR);
    EXPECT_EQ(logger->entries[0].message, "Error reported. Desc: first");
    EXPECT_EQ(logger->entries[0].file, "Device/DeviceAccessor.cpp");
    EXPECT_EQ(logger->entries[0].function, "Connect");
    EXPECT_EQ(logger->entries[0].line, 12);
    EXPECT_EQ(logger->entries[1].message, "Error reported. Desc: second");
    // One flush per report, after its log line.
    EXPECT_EQ(logger->flushes, 2);

    int32_t index = -1;
    const Error* last = accessor->GetLastError(boost::none, index);
    ASSERT_NE(last, nullptr);
    // Indices count stored entries from zero, so the second report is at 1.
    EXPECT_EQ(index, 1);
    // The stored copy keeps the dynamic type of the argument, though it was passed as an Error.
    EXPECT_NE(dynamic_cast<const SubError*>(last), nullptr);
    EXPECT_EQ(Walk(*accessor, boost::none), (std::vector<std::string>{"second", "first"}));
}

TEST_F(ErrorAccessorTest, LimitKeepsTheFirstErrorsAndOneMarker)
{
    auto accessor = Make(2);
    for (const char* text : {"one", "two", "three"}) {
        accessor->AddError(Error(Src(), text));
    }
    // With a maximum of two, the third report is replaced by the marker, so the list holds maximum
    // plus one entries.
    EXPECT_EQ(Walk(*accessor, boost::none),
              (std::vector<std::string>{"Too many errors have been reported", "two", "one"}));

    // Once full, the marker answers for every thread, even one that reported nothing.
    std::thread other([] {});
    // A thread that has already ended gives an id that no stored error carries.
    const std::thread::id silent = other.get_id();
    other.join();
    int32_t index = -1;
    const Error* last = accessor->GetLastError(silent, index);
    ASSERT_NE(last, nullptr);
    // The marker sits at index 2 whatever thread is asked for.
    EXPECT_EQ(index, 2);
    EXPECT_NE(dynamic_cast<const Korvat::Interface::TooManyErrorsError*>(last), nullptr);
    // The marker's source info names the accessor's own function, not the reporter's.
    EXPECT_EQ(last->SourceInfo().function, "AddError");

    // Later reports are logged only; the marker itself is never logged.
    accessor->AddError(Error(Src(), "four"));
    // Four log lines: the three earlier reports, including the one displaced by the marker, plus
    // this one.
    EXPECT_EQ(logger->entries.size(), 4u);
    EXPECT_EQ(logger->entries.back().message, "Error reported. Desc: four");
    EXPECT_EQ(Walk(*accessor, boost::none).size(), 3u);
}

TEST_F(ErrorAccessorTest, PerThreadQueriesSeeOnlyTheirThread)
{
    auto accessor = Make(1000);
    constexpr int kPerThread = 50;
    std::thread::id ids[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // Src runs inside the worker, so each error carries its worker's id.
        threads.emplace_back([&accessor, t] {
            for (int i = 0; i < kPerThread; ++i) {
                accessor->AddError(Error(Src(), "t" + std::to_string(t) + "-" + std::to_string(i)));
            }
        });
        // The id is read before join, after which get_id would return an empty id.
        ids[t] = threads.back().get_id();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        std::vector<std::string> want;
        for (int i = kPerThread - 1; i >= 0; --i) {
            want.push_back("t" + std::to_string(t) + "-" + std::to_string(i));
        }
        // Interleaved reports are separated by the stored thread id, each thread's in its own
        // newest-first order.
        EXPECT_EQ(Walk(*accessor, ids[t]), want);
    }
    // 100 entries, well under the maximum of 1000, so no marker is added.
    EXPECT_EQ(Walk(*accessor, boost::none).size(), 2u * kPerThread);

    int32_t index = 77;
    // The main thread reported nothing, and the null result leaves the index untouched.
    EXPECT_EQ(accessor->GetLastError(std::this_thread::get_id(), index), nullptr);
    EXPECT_EQ(index, 77);
}

TEST_F(ErrorAccessorTest, EmptyAndOutOfRangeQueries)
{
    auto accessor = Make(10);
    int32_t index = 5;
    // On an empty store, neither query writes the index.
    EXPECT_EQ(accessor->GetLastError(boost::none, index), nullptr);
    EXPECT_EQ(accessor->GetPrevError(3, boost::none, index), nullptr);
    EXPECT_EQ(index, 5);

    const std::thread::id me = std::this_thread::get_id();
    std::thread other([&] {
        // "theirs" is stored first, at index 0, from a real second thread.
        accessor->AddError(Error(SrcOn(std::this_thread::get_id()), "theirs"));
    });
    const std::thread::id them = other.get_id();
    other.join();
    accessor->AddError(Error(Src(), "mine 1"));
    // Reported from this thread but attributed to the other one; only the source info decides the
    // thread.
    accessor->AddError(Error(SrcOn(them), "theirs 2"));

    struct Case {
        int32_t position;
        bool ofThread;
        std::thread::id thread;
        const char* want;  // null: no entry
        int32_t wantIndex;
    };
    // GetPrevError returns the nearest matching entry below the position. From 2 with thread them,
    // it skips "mine 1" at 1 and lands on "theirs" at 0; positions of zero or below find nothing.
    const Case cases[] = {
        {0, false, {}, nullptr, 0},
        {-4, false, {}, nullptr, 0},
        {0, true, me, nullptr, 0},
        {1, false, {}, "theirs", 0},
        {2, false, {}, "mine 1", 1},
        {2, true, them, "theirs", 0},
        {1, true, me, nullptr, 0},
        // Positions past the end start from the newest entry instead of
        // reading outside the list.
        {3, false, {}, "theirs 2", 2},
        {1000, false, {}, "theirs 2", 2},
        {1000, true, me, "mine 1", 1},
        {1000, true, them, "theirs 2", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // Preset to a value no valid index has, to show that misses leave it unwritten.
        int32_t got = -9;
        const ErrorAccessor::ThreadId thread = c.ofThread ? ErrorAccessor::ThreadId(c.thread) : boost::none;
        const Error* e = accessor->GetPrevError(c.position, thread, got);
        if (c.want == nullptr) {
            EXPECT_EQ(e, nullptr);
            EXPECT_EQ(got, -9);
        } else {
            ASSERT_NE(e, nullptr);
            EXPECT_STREQ(e->what(), c.want);
            EXPECT_EQ(got, c.wantIndex);
        }
    }
}

TEST_F(ErrorAccessorTest, SuspensionIsByExactTypeAndThread)
{
    auto accessor = Make(3);
    std::thread other([] {});
    const std::thread::id threadB = other.get_id();
    other.join();
    const std::thread::id threadA = std::this_thread::get_id();

    // typeid compares exact types, so suspending Error does not catch SubError even though
    // SubError derives from it.
    accessor->SuspendError(typeid(Error), boost::none);
    accessor->SuspendError(typeid(SubError), threadA);
    accessor->AddError(Error(SrcOn(threadA), "base on A"));   // suspended everywhere
    accessor->AddError(Error(SrcOn(threadB), "base on B"));   // suspended everywhere
    accessor->AddError(SubError(SrcOn(threadA), "sub on A")); // suspended on A
    accessor->AddError(SubError(SrcOn(threadB), "sub on B")); // stored

    EXPECT_EQ(Walk(*accessor, boost::none), (std::vector<std::string>{"sub on B"}));
    // Suspended reports are neither stored nor logged.
    ASSERT_EQ(logger->entries.size(), 1u);
    EXPECT_EQ(logger->entries[0].message, "Error reported. Desc: sub on B");

    // Restoring lifts either kind, whatever thread is named.
    accessor->RestoreError(typeid(Error), threadB);
    accessor->RestoreError(typeid(SubError), boost::none);
    accessor->AddError(Error(SrcOn(threadA), "base again"));
    accessor->AddError(SubError(SrcOn(threadA), "sub again"));
    // Suspended reports did not count: the limit of 3 is reached only now.
    EXPECT_EQ(Walk(*accessor, boost::none), (std::vector<std::string>{"sub again", "base again", "sub on B"}));
}

TEST_F(ErrorAccessorTest, LaterSuspensionReplacesTheEarlierOne)
{
    auto accessor = Make(10);
    accessor->SuspendError(typeid(SubError), boost::none);
    std::thread other([] {});
    const std::thread::id threadB = other.get_id();
    other.join();
    // A second suspension of the same type replaces the all-threads one rather than adding to it,
    // so only threadB stays suspended.
    accessor->SuspendError(typeid(SubError), threadB);
    accessor->AddError(SubError(Src(), "kept"));
    accessor->AddError(SubError(SrcOn(threadB), "dropped"));
    EXPECT_EQ(Walk(*accessor, boost::none), (std::vector<std::string>{"kept"}));
}

TEST_F(ErrorAccessorTest, MistypedCloneIsReportedAndStillStored)
{
    auto accessor = Make(10);
    // ForgetfulError inherits Error's Clone, so the copy is a plain Error. The accessor notices
    // the mismatch between the typeid of the original and the typeid of the copy.
    accessor->AddError(ForgetfulError(Src(), "forgetful"));

    // The type names come from typeid().name(), which are implementation-defined.
    const std::string want = std::string("Bad clone: expected (") + typeid(ForgetfulError).name() + "), got (" +
                             typeid(Error).name() + ")";
    // The bad-clone report is stored before the mistyped copy, so it is the older entry, at index
    // 0.
    EXPECT_EQ(Walk(*accessor, boost::none), (std::vector<std::string>{"forgetful", want}));
    // Pins the Itanium C++ ABI mangled name used by GCC and Clang, so this line holds only on such
    // compilers.
    EXPECT_EQ(std::string(typeid(Error).name()), "N6Korvat9Interface5ErrorE");

    int32_t index = -1;
    const Error* bad = accessor->GetPrevError(1, boost::none, index);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->SourceInfo().function, "CheckForBadClone");
    // The bad-clone report is attributed to the thread that called AddError.
    EXPECT_EQ(bad->SourceInfo().thread, std::this_thread::get_id());
    ASSERT_EQ(logger->entries.size(), 2u);
    // The original report is logged first and the bad-clone report second, the reverse of their
    // stored order.
    EXPECT_EQ(logger->entries[1].message, "Error reported. Desc: " + want);
}

TEST_F(ErrorAccessorTest, MissingCloneIsReportedAndNothingElseStored)
{
    auto accessor = Make(10);
    accessor->AddError(CopylessError(Src(), "copyless"));
    // A null clone leaves nothing to store, so only the bad-clone report is kept, with "null" in
    // place of a type name.
    EXPECT_EQ(Walk(*accessor, boost::none),
              (std::vector<std::string>{std::string("Bad clone: expected (") + typeid(CopylessError).name() +
                                        "), got (null)"}));
}

TEST_F(ErrorAccessorTest, WorksWithoutALogger)
{
    Korvat::Interface::Services services;
    // The default Services has no logger. With a maximum of one, "b" becomes the marker.
    ErrorAccessor accessor(1, services);
    accessor.AddError(Error(Src(), "a"));
    accessor.AddError(Error(Src(), "b"));
    EXPECT_EQ(Walk(accessor, boost::none), (std::vector<std::string>{"Too many errors have been reported", "a"}));
}

}  // namespace
