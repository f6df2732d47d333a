/*
 * Converts log severities to and from their upper-case names by position in one name table.
 */
#include "Libraries/LibraryServices/ILogger.h"

#include <array>
#include <stdexcept>

namespace Korvat::Interface {

namespace {

// The index equals the LogSeverity value, so this order must follow the enum's numbering.
constexpr std::array<const char*, 5> kSeverityNames = {"DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};

}  // namespace

std::string ILogger::severityToString(LogSeverity severity)
{
    const int value = severityToInt(severity);
    if (value < 0 || value >= static_cast<int>(kSeverityNames.size()))
        throw std::runtime_error("Invalid severity enum");
    return kSeverityNames[static_cast<size_t>(value)];
}

LogSeverity ILogger::stringToSeverity(const std::string& text)
{
    for (size_t i = 0; i < kSeverityNames.size(); ++i) {
        // Example: "WARNING" matches at i = 2, giving WARNING; "warning" matches nothing and
        // throws.
        if (text == kSeverityNames[i])
            return intToSeverity(static_cast<int>(i));
    }
    throw std::runtime_error("Invalid severity string");
}

}  // namespace Korvat::Interface
