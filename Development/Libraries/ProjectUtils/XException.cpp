#include "Libraries/ProjectUtils/XException.h"

#include <sstream>
#include <utility>

#include "Libraries/ProjectUtils/Errors.h"

namespace {

// Stream insertion under the global locale, as the rest of the device core
// writes its numbers.
std::string IntText(int value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

XException::XException(TRACE_SEVERITY_ENUM severity, std::string module, ErrorsList code,
                       std::string description, int32_t reason, std::string reasonDescription,
                       std::string file, std::string function, int32_t line)
    : severity_(severity),
      module_(std::move(module)),
      code_(code),
      description_(std::move(description)),
      file_(std::move(file)),
      function_(std::move(function)),
      line_(line),
      reason_(reason),
      reasonDescription_(std::move(reasonDescription))
{
    // The message has ",Error" with no space where the trace line has ", Error";
    // readers of both texts rely on their layouts, so they stay as they are.
    message_ = "Module " + module_ + ",Error " + IntText(code_) + ": " + description_ +
               ", Reason " + IntText(reason_) + ": Desc " + reasonDescription_ +
               ", File " + file_ + ", Function " + function_ + ", Line " + IntText(line_);
}

XException::~XException() = default;

const char* XException::what() const noexcept
{
    return message_.c_str();
}

void RaiseXException(TRACE_SEVERITY_ENUM severity, ErrorsList code, int32_t reason,
                     const std::string& reasonDescription, const char* file,
                     const char* function, int32_t line)
{
    const std::string description = Errors::GetDesc(code);
    const std::string module = Errors::GetModule(code);
    const char* safeFile = file != nullptr ? file : "";
    const char* safeFunction = function != nullptr ? function : "";
    TraceClass::__Trace__(severity, safeFunction,
                          "Module %s, Error %d: %s, Reason %d: Desc %s, File %s, Function %s, Line %d",
                          module.c_str(), code, description.c_str(), reason,
                          reasonDescription.c_str(), safeFile, safeFunction, line);
    throw XException(severity, module, code, description, reason, reasonDescription, safeFile,
                     safeFunction, line);
}
