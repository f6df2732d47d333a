#pragma once

#include <exception>
#include <string>

#include "Libraries/Infra/Export.h"
#include "Libraries/ProjectUtils/ErrorsList.h"
#include "Libraries/ProjectUtils/TraceClass.h"

// The device-side exception: an ErrorsList code with its description, a
// raiser-supplied reason and the raising source position, all formatted once
// into the message.
class SENVARO_EXPORT XException : public std::exception {
public:
    XException(TRACE_SEVERITY_ENUM severity, std::string module, ErrorsList code,
               std::string description, int32_t reason, std::string reasonDescription,
               std::string file, std::string function, int32_t line);
    XException(const XException&) = default;
    XException& operator=(const XException&) = default;
    ~XException() override;

    const char* what() const noexcept override;

    TRACE_SEVERITY_ENUM Severity() const { return severity_; }
    const std::string& Module() const { return module_; }
    ErrorsList Code() const { return code_; }
    const std::string& Description() const { return description_; }
    const std::string& File() const { return file_; }
    const std::string& Function() const { return function_; }
    int32_t Line() const { return line_; }
    int32_t Reason() const { return reason_; }
    const std::string& ReasonDescription() const { return reasonDescription_; }
    const std::string& Message() const { return message_; }

private:
    TRACE_SEVERITY_ENUM severity_;
    std::string module_;
    ErrorsList code_;
    std::string description_;
    std::string file_;
    std::string function_;
    int32_t line_;
    int32_t reason_;
    std::string reasonDescription_;
    std::string message_;
};

// The one raising path of the device core, compiler, recording and primitives:
// looks the code up, traces it, and throws the matching XException.
[[noreturn]] void RaiseXException(TRACE_SEVERITY_ENUM severity, ErrorsList code, int32_t reason,
                                  const std::string& reasonDescription, const char* file,
                                  const char* function, int32_t line);

#define RAISE_XEXCEPTION(severity, code, reason, reasonDescription) \
    RaiseXException((severity), (code), (reason), (reasonDescription), __FILE__, __func__, __LINE__)

// Severity 1, reason 0, under the name of the entry point a shared check runs
// for; the optional last argument is the reason text.
#define RAISE_XEXCEPTION_FOR(code, function, ...) \
    RaiseXException(1, (code), 0, std::string(__VA_ARGS__), __FILE__, (function), __LINE__)
