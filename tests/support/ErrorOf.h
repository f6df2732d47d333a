#pragma once

#include <exception>
#include <functional>
#include <string>

namespace TestSupport {

// The text of what `f` throws, or "no error".
inline std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace TestSupport
