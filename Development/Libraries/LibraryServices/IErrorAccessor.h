#pragma once

#include <cstdint>
#include <thread>
#include <typeinfo>

#include <boost/optional.hpp>

namespace Korvat::Interface {

class Error;

// The services' record of reported errors: one list for the whole process in
// report order, each entry carrying the thread that raised it. Queries given a
// thread see only that thread's entries. Returned pointers stay valid as long
// as the accessor.
class IErrorAccessor {
public:
    using ThreadId = boost::optional<std::thread::id>;

    virtual ~IErrorAccessor() = default;

    // Logs the error and stores a copy of it.
    virtual void AddError(const Error& error) = 0;
    // The newest entry (of `thread` when given), or null. `index` receives its
    // position, 0 being the oldest; it is left alone when null is returned.
    virtual const Error* GetLastError(const ThreadId& thread, int32_t& index) = 0;
    // The newest entry before `position` (of `thread` when given), or null.
    virtual const Error* GetPrevError(int32_t position, const ThreadId& thread, int32_t& index) = 0;
    // Ignores later reports of exactly this type: on every thread when no
    // thread is given, else only those raised on that thread.
    virtual void SuspendError(const std::type_info& type, const ThreadId& thread) = 0;
    // Lifts the type's suspension, whichever thread it named.
    virtual void RestoreError(const std::type_info& type, const ThreadId& thread) = 0;
};

}  // namespace Korvat::Interface
