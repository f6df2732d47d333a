#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "Libraries/ProjectUtils/XException.h"

namespace TestSupport {

// The XException that `f` raises; fails the test when it raises none.
template <typename F>
XException RaisedBy(F&& f)
{
    try {
        std::forward<F>(f)();
    } catch (const XException& e) {
        return e;
    }
    ADD_FAILURE() << "no XException";
    return XException(1, "", 0, "", 0, "", "", "", 0);
}

}  // namespace TestSupport
