#include "Libraries/LibraryServices/ErrorAccessor.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/ExceptionInfo.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/TooManyErrorsError.h"

namespace Korvat {

// Reported when an error class forgets to override Clone: the stored copy
// would lose its dynamic type, and with it the subclass's text and fields.
class BadErrorCloneError : public Interface::Error {
public:
    BadErrorCloneError(Interface::ErrorSrcInfo sourceInfo, const char* expected, const char* got)
        : Interface::Error(std::move(sourceInfo), std::string()), expected_(expected), got_(got)
    {
    }

    std::unique_ptr<Interface::Error> Clone() const override
    {
        return std::make_unique<BadErrorCloneError>(*this);
    }

protected:
    std::string ConstructWhat() const override
    {
        return std::string("Bad clone: expected (") + expected_ + "), got (" + got_ + ")";
    }

private:
    const char* expected_;  // static type-name texts
    const char* got_;
};

}  // namespace Korvat

namespace Korvat::LibraryServices {

using Interface::Error;

struct ErrorAccessor::Impl {
    std::vector<std::unique_ptr<Error>> errors;
    std::recursive_mutex mutex;  // recursive: a bad clone is reported from inside AddError
    uint64_t maximumCount;
    Interface::Services services;
    std::map<std::type_index, ThreadId> suspended;

    Impl(uint64_t maximum, const Interface::Services& s) : maximumCount(maximum), services(s) {}

    bool IsSuspended(const Error& error) const
    {
        const auto it = suspended.find(std::type_index(typeid(error)));
        if (it == suspended.end()) {
            return false;
        }
        return !it->second || *it->second == error.SourceInfo().thread;
    }
};

ErrorAccessor::ErrorAccessor(uint64_t maximumCount, const Interface::Services& services)
    : impl_(std::make_unique<Impl>(maximumCount, services))
{
    // Room for the maximum and the marker, bounded so that a mistaken huge
    // limit does not allocate up front.
    impl_->errors.reserve(static_cast<size_t>(std::min<uint64_t>(maximumCount, 4096)) + 1);
}

ErrorAccessor::~ErrorAccessor() = default;

void ErrorAccessor::AddError(const Error& error)
{
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);

    const std::string report = std::string("Error reported") + ". Desc: " + error.what();
    if (impl_->IsSuspended(error)) {
        return;
    }

    const auto& logger = impl_->services.logger;
    if (logger) {
        const Interface::ErrorSrcInfo& src = error.SourceInfo();
        logger->WriteLog(Interface::LogSeverity::ERROR, report, src.file.c_str(), src.function.c_str(), src.line);
        logger->flush();
    }

    std::unique_ptr<Error> copy = error.Clone();

    if (!copy) {
        // Nothing to store; say which class returned no copy.
        AddError(BadErrorCloneError(Interface::ErrorSrcInfo::Here(__FILE__, "CheckForBadClone", __LINE__),
                                    Interface::TypeNameOf(typeid(error)), "null"));
        return;
    }

    // CheckForBadClone: the mistyped copy is still stored after the report.
    const Error& copied = *copy;
    if (typeid(copied) != typeid(error)) {
        AddError(BadErrorCloneError(Interface::ErrorSrcInfo::Here(__FILE__, "CheckForBadClone", __LINE__),
                                    Interface::TypeNameOf(typeid(error)), Interface::TypeNameOf(typeid(copied))));
    }

    const uint64_t count = impl_->errors.size();
    if (count < impl_->maximumCount) {
        impl_->errors.push_back(std::move(copy));
    } else if (count == impl_->maximumCount) {
        const Interface::TooManyErrorsError marker(Interface::ErrorSrcInfo::Here(__FILE__, "AddError", __LINE__),
                                                   Interface::kTooManyErrorsMessage);
        impl_->errors.push_back(marker.Clone());
    }
}

const Error* ErrorAccessor::GetLastError(const ThreadId& thread, int32_t& index)
{
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);

    const auto& errors = impl_->errors;
    if (errors.empty()) {
        return nullptr;
    }
    // Once full, the marker is the answer for every thread.
    if (errors.size() > impl_->maximumCount || !thread) {
        index = static_cast<int32_t>(errors.size() - 1);
        return errors.back().get();
    }
    for (size_t i = errors.size(); i-- > 0;) {
        if (errors[i]->SourceInfo().thread == *thread) {
            index = static_cast<int32_t>(i);
            return errors[i].get();
        }
    }
    return nullptr;
}

const Error* ErrorAccessor::GetPrevError(int32_t position, const ThreadId& thread, int32_t& index)
{
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);

    const auto& errors = impl_->errors;
    if (errors.empty() || position <= 0) {
        return nullptr;
    }
    // Every stored entry lies before a position past the end, so the search
    // starts at the newest one rather than outside the list.
    const size_t start = std::min(static_cast<size_t>(position) - 1, errors.size() - 1);
    if (!thread) {
        index = static_cast<int32_t>(start);
        return errors[start].get();
    }
    for (size_t i = start + 1; i-- > 0;) {
        if (errors[i]->SourceInfo().thread == *thread) {
            index = static_cast<int32_t>(i);
            return errors[i].get();
        }
    }
    return nullptr;
}

void ErrorAccessor::SuspendError(const std::type_info& type, const ThreadId& thread)
{
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    impl_->suspended[std::type_index(type)] = thread;
}

void ErrorAccessor::RestoreError(const std::type_info& type, const ThreadId& /*thread*/)
{
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    impl_->suspended.erase(std::type_index(type));
}

}  // namespace Korvat::LibraryServices
