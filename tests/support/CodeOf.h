#pragma once

#include <cstdint>
#include <utility>

#include "Libraries/ProjectUtils/XException.h"

namespace TestSupport {

// The XException code `f` raises, or 0; its reason goes to `reason` when given.
template <typename F>
ErrorsList CodeOf(F&& f, int32_t* reason = nullptr)
{
    try {
        std::forward<F>(f)();
    } catch (const XException& e) {
        if (reason != nullptr)
            *reason = e.Reason();
        return e.Code();
    }
    return 0;
}

}  // namespace TestSupport
