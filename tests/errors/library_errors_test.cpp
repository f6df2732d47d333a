/*
 * Tests the library's Error class and its subclasses: how the text from what() is built and
 * cached, wrappers that record a caught std::exception or XException, Clone keeping the dynamic
 * type, the source-record macro, and RaiseError. CountingError overrides the text-building hook so
 * tests can count calls to that step or make it fail. The last test shows RaiseError storing the
 * error in the accessor and throwing it with its type kept, even when the logger throws.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>

#include "Libraries/Infra/TimeUtils.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/ErrorAccessor.h"
#include "Libraries/LibraryServices/ErrorSubclassWithExceptionInfo.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/NotImplementedError.h"
#include "Libraries/LibraryServices/RaiseError.h"
#include "Libraries/LibraryServices/TooManyErrorsError.h"
#include "Libraries/LibraryServices/XExceptionError.h"
#include "Libraries/ProjectUtils/Errors.h"

namespace {

using Korvat::Interface::Error;
using Korvat::Interface::ErrorSrcInfo;
using Korvat::Interface::ErrorSubclassWithExceptionInfo;

ErrorSrcInfo LibSrc()
{
    // 1700000000.125 is exactly representable as a double, since .125 is one eighth, so EXPECT_EQ
    // can compare the time exactly.
    return ErrorSrcInfo("Session/KorvatLib.cpp", "Start", 10, 1700000000.125, std::this_thread::get_id());
}

// Counts how often the full text is built, and can be told to fail building it.
class CountingError : public Error {
public:
    // Text returns a fixed string and Empty returns an empty one; the two Throw modes throw a
    // standard and a non-standard exception.
    enum class Mode { Text, Empty, ThrowStd, ThrowInt };
    // The counter lives outside the object, so copies made by Clone add to the same count.
    CountingError(Mode mode, int* calls) : Error(LibSrc(), "counted"), mode_(mode), calls_(calls) {}
    std::unique_ptr<Error> Clone() const override { return std::make_unique<CountingError>(*this); }

protected:
    std::string ConstructWhat() const override
    {
        ++*calls_;
        switch (mode_) {
        case Mode::Text:
            return "built text";
        case Mode::Empty:
            return "";
        case Mode::ThrowStd:
            throw std::logic_error("bad field");
        case Mode::ThrowInt:
            throw 7;
        }
        // Unreachable for valid modes; it keeps every path returning a value.
        return "";
    }

private:
    Mode mode_;
    int* calls_;
};

TEST(LibraryError, WhatIsTheMessage)
{
    const Error e(LibSrc(), "Missing database path");
    EXPECT_STREQ(e.what(), "Missing database path");
    EXPECT_EQ(e.SourceInfo().function, "Start");
    EXPECT_EQ(e.SourceInfo().line, 10);
    EXPECT_EQ(e.SourceInfo().time, 1700000000.125);
}

TEST(LibraryError, FullTextIsBuiltOnceAndTravelsWithCopies)
{
    int calls = 0;
    const CountingError e(CountingError::Mode::Text, &calls);
    const char* first = e.what();
    EXPECT_STREQ(first, "built text");
    // The second call returns the same pointer: the text is cached in the object, not rebuilt.
    EXPECT_EQ(e.what(), first);
    EXPECT_EQ(calls, 1);

    const std::unique_ptr<Error> clone = e.Clone();
    EXPECT_STREQ(clone->what(), "built text");
    // The clone copies the cached text, so the hook is not called again.
    EXPECT_EQ(calls, 1);
}

TEST(LibraryError, FailuresBuildingTheTextNeverEscape)
{
    struct Case {
        CountingError::Mode mode;
        const char* want;
        int callsAfterTwo;
    };
    const Case cases[] = {
        {CountingError::Mode::ThrowStd, "(exception constructing what-string: bad field)", 1},
        {CountingError::Mode::ThrowInt, "(unknown exception constructing what-string)", 1},
        // An empty text is not kept, so it is built again on the next call.
        {CountingError::Mode::Empty, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        int calls = 0;
        const CountingError e(c.mode, &calls);
        EXPECT_STREQ(e.what(), c.want);
        EXPECT_STREQ(e.what(), c.want);
        // An exception from the hook becomes the text and is cached, so two calls build it once.
        // An empty result counts as not yet built.
        EXPECT_EQ(calls, c.callsAfterTwo);
    }
}

TEST(LibraryError, WrapperOverStandardException)
{
    const std::runtime_error boom("boom");
    const ErrorSubclassWithExceptionInfo<Error> plain(LibSrc(), boom, "");
    // The text is the optional caller text and " : ", then the type name and what() in brackets.
    // St13runtime_error is the Itanium ABI mangled name, so this expectation depends on that ABI.
    EXPECT_STREQ(plain.what(), "exception (type St13runtime_error), text: [boom]");

    const ErrorSubclassWithExceptionInfo<Error> withText(LibSrc(), boom, "Load failed");
    EXPECT_STREQ(withText.what(), "Load failed : exception (type St13runtime_error), text: [boom]");

    // The dynamic type of the caught object is recorded, not the static one.
    const std::exception& asBase = boom;
    const ErrorSubclassWithExceptionInfo<Error> fromBase(LibSrc(), asBase, "");
    // typeid on a reference to a polymorphic object yields its dynamic type.
    EXPECT_EQ(fromBase.GetExceptionInfo().Type(), typeid(std::runtime_error));
}

TEST(LibraryError, XExceptionErrorCarriesTheDeviceText)
{
    const XException x(1, "", 0x30011, Errors::GetDesc(0x30011), 2, "globals", "Db.cpp", "Verify", 9);
    const Korvat::XExceptionError plain(LibSrc(), x, "");
    // Without caller text, the XException's own what() is used unchanged.
    EXPECT_STREQ(plain.what(), x.what());

    const Korvat::XExceptionError withText(LibSrc(), x, "Start failed");
    EXPECT_EQ(std::string(withText.what()), std::string("Start failed : ") + x.what());

    // The clone keeps the XException fields, which the accessors below check.
    const std::unique_ptr<Error> clone = withText.Clone();
    const auto* typed = dynamic_cast<const Korvat::XExceptionError*>(clone.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetXException().Code(), 0x30011);
    EXPECT_EQ(typed->GetXException().Reason(), 2);
    EXPECT_EQ(typed->GetXException().ReasonDescription(), "globals");
    EXPECT_STREQ(clone->what(), withText.what());
}

class CustomError : public Error {
public:
    using Error::Error;
    std::unique_ptr<Error> Clone() const override { return std::make_unique<CustomError>(*this); }
};

TEST(LibraryError, ClonesKeepTheirDynamicType)
{
    const std::runtime_error boom("boom");
    const XException x(1, "", 0x17, "No image was recorded", 0, "", "f", "g", 1);
    // Includes the wrapper over CustomError, whose Clone must produce the wrapper type rather than
    // the wrapped base.
    const std::unique_ptr<Error> originals[] = {
        std::make_unique<Error>(LibSrc(), "base"),
        std::make_unique<Korvat::Interface::TooManyErrorsError>(LibSrc(), Korvat::Interface::kTooManyErrorsMessage),
        std::make_unique<Korvat::Interface::NotImplementedError>(LibSrc(), "Not implemented"),
        std::make_unique<ErrorSubclassWithExceptionInfo<Error>>(LibSrc(), boom, "x"),
        std::make_unique<ErrorSubclassWithExceptionInfo<CustomError>>(LibSrc(), boom, ""),
        std::make_unique<Korvat::XExceptionError>(LibSrc(), x, ""),
    };
    for (const auto& original : originals) {
        SCOPED_TRACE(typeid(*original).name());
        const std::unique_ptr<Error> clone = original->Clone();
        EXPECT_EQ(typeid(*clone), typeid(*original));
        EXPECT_STREQ(clone->what(), original->what());
        EXPECT_EQ(clone->SourceInfo().file, original->SourceInfo().file);
        EXPECT_EQ(clone->SourceInfo().thread, original->SourceInfo().thread);
    }
}

TEST(LibraryError, SourceRecordOfTheRaisingThread)
{
    const double before = Korvat::Infra::TimeUtils::Now();
    // Expanded at the reporting site, the macro records the enclosing function (gtest's TestBody
    // here), the current time and the calling thread.
    ErrorSrcInfo here = KORVAT_ERROR_SRC_INFO();
    const double after = Korvat::Infra::TimeUtils::Now();
    EXPECT_EQ(here.function, "TestBody");
    EXPECT_GE(here.time, before);
    EXPECT_LE(here.time, after);
    EXPECT_EQ(here.thread, std::this_thread::get_id());

    // Expanded inside the lambda, the record takes the lambda thread's id.
    std::thread other([&] { here = KORVAT_ERROR_SRC_INFO(); });
    const std::thread::id otherId = other.get_id();
    other.join();
    EXPECT_EQ(here.thread, otherId);
}

class ThrowingLogger : public Korvat::Interface::ILogger {
public:
    void WriteLog(Korvat::Interface::LogSeverity, const std::string&, const char*, const char*, int32_t) override
    {
        // Throws on every call, to check that a logging failure does not replace the raised error.
        throw std::runtime_error("disk full");
    }
    void flush() override {}
};

TEST(LibraryError, RaiseReportsThenThrowsTheErrorEvenIfLoggingFails)
{
    Korvat::Interface::Services services;
    services.logger = std::make_shared<ThrowingLogger>();
    services.errorAccessor = std::make_shared<Korvat::LibraryServices::ErrorAccessor>(10, services);
    try {
        // The error is passed as an Error yet caught as CustomError, so its dynamic type survives
        // RaiseError.
        Korvat::Interface::RaiseError(services, CustomError(LibSrc(), "Lock failed, status: busy"));
        FAIL() << "no exception";
    } catch (const CustomError& e) {
        EXPECT_STREQ(e.what(), "Lock failed, status: busy");
    }

    // With no logger, the report still reaches the new accessor; index 0 shows it was stored
    // exactly once.
    services.logger.reset();
    auto accessor = std::make_shared<Korvat::LibraryServices::ErrorAccessor>(10, services);
    services.errorAccessor = accessor;
    EXPECT_THROW(Korvat::Interface::RaiseError(services, CustomError(LibSrc(), "second")), CustomError);
    int32_t index = -1;
    const Error* stored = accessor->GetLastError(boost::none, index);
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->what(), "second");
    EXPECT_EQ(index, 0);
}

}  // namespace
