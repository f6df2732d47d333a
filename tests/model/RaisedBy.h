#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "Libraries/ProjectUtils/XException.h"

namespace ModelTest {

// What an XException raised by `f` said; code 0 when nothing was raised.
struct Raised {
    ErrorsList code = 0;
    std::string reasonText;
    TRACE_SEVERITY_ENUM severity = -1;
};

template <typename F>
Raised RaisedBy(F&& f)
{
    try {
        std::forward<F>(f)();
    } catch (const XException& e) {
        return {e.Code(), e.ReasonDescription(), e.Severity()};
    }
    return {};
}

}  // namespace ModelTest
