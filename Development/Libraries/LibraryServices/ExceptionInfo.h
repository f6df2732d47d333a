#pragma once

#include <exception>
#include <string>
#include <typeinfo>

#include "Libraries/Infra/Export.h"

namespace Korvat::Interface {

// The run-time type and text of a caught standard exception.
class SENVARO_EXPORT ExceptionInfo {
public:
    explicit ExceptionInfo(const std::exception& caught);

    // "exception (type <mangled name>), text: [<what>]"; the name is the
    // platform's encoded form (St13runtime_error), not demangled.
    std::string ToString() const;

    const std::type_info& Type() const { return *type_; }
    const std::string& Text() const { return text_; }

private:
    const std::type_info* type_;  // type_info objects live as long as the program
    std::string text_;
};

// The platform's type name without the leading '*' some names carry.
SENVARO_EXPORT const char* TypeNameOf(const std::type_info& type);

}  // namespace Korvat::Interface
