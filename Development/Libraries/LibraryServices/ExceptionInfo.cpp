/*
 * Captures a caught exception's dynamic type and text, and renders both for error messages.
 */
#include "Libraries/LibraryServices/ExceptionInfo.h"

namespace Korvat::Interface {

const char* TypeNameOf(const std::type_info& type)
{
    const char* name = type.name();
    // A name "*Foo" gives "Foo"; any other name is returned as it is.
    return name[0] == '*' ? name + 1 : name;
}

ExceptionInfo::ExceptionInfo(const std::exception& caught) : type_(&typeid(caught)), text_(caught.what())
{
}

std::string ExceptionInfo::ToString() const
{
    return std::string("exception (type ") + TypeNameOf(*type_) + "), text: [" + text_ + "]";
}

}  // namespace Korvat::Interface
