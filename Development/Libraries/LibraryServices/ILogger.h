#pragma once

#include <cstdint>
#include <string>

namespace Korvat::Interface {

enum class LogSeverity : int32_t {
    DEBUG = 0,
    INFO = 1,
    WARNING = 2,
    ERROR = 3,
    FATAL = 4,
};

// The one log writer of the library. Callers test ShouldLogSeverity before
// building a message (see KORVAT_LOG) and pass their full source path; loggers
// keep only its last component.
class ILogger {
public:
    virtual void WriteLog(LogSeverity severity, const std::string& message, const char* file,
                          const char* function, int32_t line) = 0;
    virtual void flush() = 0;
    virtual ~ILogger() = default;

    // "DEBUG" ... "FATAL"; anything else throws std::runtime_error.
    static std::string severityToString(LogSeverity severity);
    // Exact, case-sensitive match of the five names.
    static LogSeverity stringToSeverity(const std::string& text);
    static int severityToInt(LogSeverity severity) { return static_cast<int>(severity); }
    // No range check: callers that need a valid name go through severityToString.
    static LogSeverity intToSeverity(int value) { return static_cast<LogSeverity>(value); }

    // Set once by the logger factory, before the logger is shared.
    void setMinimumSeverity(LogSeverity severity) { minimumSeverity_ = severity; }
    LogSeverity getMinimumSeverity() const { return minimumSeverity_; }
    bool ShouldLogSeverity(LogSeverity severity) const
    {
        return severityToInt(severity) >= severityToInt(minimumSeverity_);
    }

private:
    // A logger made by hand writes everything until told otherwise.
    LogSeverity minimumSeverity_ = LogSeverity::DEBUG;
};

}  // namespace Korvat::Interface

// Logs `message` (an expression giving a std::string) through a logger
// pointer, building the text only when the severity passes:
//   KORVAT_LOG(services.logger, Korvat::Interface::LogSeverity::INFO, "Requested version: " + v.to_string());
#define KORVAT_LOG(loggerPtr, severity, message)                                              \
    do {                                                                                      \
        const auto& korvatLogger_ = (loggerPtr);                                              \
        if (korvatLogger_ && korvatLogger_->ShouldLogSeverity(severity))                      \
            korvatLogger_->WriteLog((severity), (message), __FILE__, __func__, __LINE__);     \
    } while (false)
