#pragma once

#include <algorithm>
#include <iterator>

#include "Libraries/ProjectUtils/TraceClass.h"

namespace TestSupport {

// A trace callback registered for this object's life. The list of callbacks
// is the process's: one a case leaves behind keeps collecting, once more for
// every case that added it again, in the cases after it.
class ScopedTraceCallback {
public:
    explicit ScopedTraceCallback(TraceCallback callback) : callback_(callback)
    {
        TraceClass::AddTraceCallback(callback_);
    }
    ~ScopedTraceCallback()
    {
        auto& all = TraceClass::vecTraceCallback;
        const auto last = std::find(all.rbegin(), all.rend(), callback_);
        if (last != all.rend())
            all.erase(std::next(last).base());
    }
    ScopedTraceCallback(const ScopedTraceCallback&) = delete;
    ScopedTraceCallback& operator=(const ScopedTraceCallback&) = delete;

private:
    TraceCallback callback_;
};

}  // namespace TestSupport
