#pragma once

#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "Libraries/LibraryServices/ILogger.h"

namespace Korvat::LibraryServices {

// Thread-safe local time (localtime_r); returns result, or null on failure.
std::tm* safe_and_portable_localtime(const std::time_t* time, std::tm* result);

// The developer log: plain lines of a 22-column time, an 8-column severity and
// a 90-column "file:line:function" location, then the message. With the
// paragraph flag long messages wrap at 75 characters onto continuation lines
// indented to the message column.
class SimpleStreamLoggr : public Korvat::Interface::ILogger {
public:
    static constexpr size_t kTimeWidth = 22;
    static constexpr size_t kSeverityWidth = 8;
    static constexpr size_t kLocationWidth = 90;
    static constexpr size_t kMessageColumn = kTimeWidth + kSeverityWidth + kLocationWidth + 1;
    static constexpr size_t kParagraphWidth = 75;

    // Writes to a stream it does not own (standard output or error).
    SimpleStreamLoggr(std::ostream& stream, bool paragraph);
    // Appends to the file; a file that cannot be opened swallows every line.
    SimpleStreamLoggr(const std::string& path, bool paragraph);
    ~SimpleStreamLoggr() override;

    void WriteLog(Korvat::Interface::LogSeverity severity, const std::string& message, const char* file,
                  const char* function, int32_t line) override;
    // Every line is flushed as it is written.
    void flush() override {}

    // Pieces of at most `width` characters; a piece ends after a space found
    // among its last 11 characters, else it is cut hard.
    static std::vector<std::string> stringToParagraph(const std::string& text, size_t width);

private:
    struct State {
        std::mutex mutex;
        std::unique_ptr<std::ofstream> file;
        std::ostream* stream = nullptr;
        bool paragraph = false;
    };
    std::unique_ptr<State> state_;
};

}  // namespace Korvat::LibraryServices
