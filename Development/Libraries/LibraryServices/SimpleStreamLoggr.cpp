/*
 * Formats developer log lines onto a borrowed stream or an appended file. WriteLog, under the
 * logger's mutex, builds the local-time, severity and location columns, then writes the message
 * whole or split by stringToParagraph. Every line is ended and flushed at once, so none waits in a
 * buffer.
 */
#include "Libraries/LibraryServices/SimpleStreamLoggr.h"

#include <cstring>

namespace Korvat::LibraryServices {

namespace {

// Only '/' separates components, so a path using backslashes is kept whole. A null path gives an
// empty name.
const char* BaseName(const char* path)
{
    if (!path)
        return "";
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Left-aligned in `width` columns; a longer text is kept whole.
std::string Padded(std::string text, size_t width)
{
    // For example, "INFO" padded to 8 becomes "INFO" followed by four blanks.
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

void EndLine(std::ostream& out)
{
    out << '\n';
    out.flush();
}

}  // namespace

std::tm* safe_and_portable_localtime(const std::time_t* time, std::tm* result)
{
    // POSIX localtime_r fills result and returns it, or returns null on failure, without touching
    // shared static storage.
    return localtime_r(time, result);
}

SimpleStreamLoggr::SimpleStreamLoggr(std::ostream& stream, bool paragraph) : state_(std::make_unique<State>())
{
    state_->stream = &stream;
    state_->paragraph = paragraph;
}

SimpleStreamLoggr::SimpleStreamLoggr(const std::string& path, bool paragraph) : state_(std::make_unique<State>())
{
    // Append mode keeps the lines of earlier runs.
    state_->file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::app);
    state_->stream = state_->file.get();
    state_->paragraph = paragraph;
}

SimpleStreamLoggr::~SimpleStreamLoggr()
{
    // A logger built on a borrowed stream has no file, and that stream is never closed here.
    if (state_->file)
        state_->file->close();
}

void SimpleStreamLoggr::WriteLog(Korvat::Interface::LogSeverity severity, const std::string& message,
                                 const char* file, const char* function, int32_t line)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::ostream& out = *state_->stream;
    // A bad stream, as after a failed open, drops the line. So does a severity below the minimum.
    if (out.bad() || !ShouldLogSeverity(severity))
        return;

    const std::string severityName = severityToString(severity);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char timeText[32] = "";
    // "%F %T" yields 19 characters, which fit both the buffer and the 22-column field. If
    // localtime fails the text stays empty and the column is all blanks.
    if (safe_and_portable_localtime(&now, &local))
        std::strftime(timeText, sizeof timeText, "%F %T", &local);
    const std::string location =
        std::string(BaseName(file)) + ":" + std::to_string(line) + ":" + (function ? function : "(no func)");

    // Padded by hand so the stream's own format flags (often std::cout's)
    // stay as the application left them.
    out << Padded(timeText, kTimeWidth) << Padded(severityName, kSeverityWidth) << Padded(location, kLocationWidth)
        << ' ';
    if (!state_->paragraph) {
        out << message;
    } else {
        const std::vector<std::string> pieces = stringToParagraph(message, kParagraphWidth);
        // front() is always valid because stringToParagraph returns at least one piece.
        out << pieces.front();
        // Continuation lines start at column 22 + 8 + 90 + 1 = 121, under the message. A location
        // longer than 90 shifts only the first line.
        const std::string indent(kMessageColumn, ' ');
        for (size_t i = 1; i < pieces.size(); ++i) {
            EndLine(out);
            out << indent << pieces[i];
        }
    }
    EndLine(out);
}

std::vector<std::string> SimpleStreamLoggr::stringToParagraph(const std::string& text, size_t width)
{
    std::vector<std::string> pieces;
    std::string rest = text;
    // A zero width could never make progress: keep the text whole.
    if (width == 0 || rest.size() <= width)
        return {rest};
    // Sets where a soft break may fall. For width 75, softStart is 64, so a space at index 64 to
    // 74 ends the piece just after it; otherwise the piece is cut at 75.
    const size_t softStart = width > 11 ? width - 11 : 0;
    while (rest.size() > width) {
        // Searching from width - 1 keeps the space inside the piece, so no piece exceeds width.
        const size_t space = rest.rfind(' ', width - 1);
        const size_t cut = (space != std::string::npos && space >= softStart) ? space + 1 : width;
        pieces.push_back(rest.substr(0, cut));
        rest.erase(0, cut);
    }
    // The loop leaves between 1 and width characters, which become the last piece.
    pieces.push_back(rest);
    return pieces;
}

}  // namespace Korvat::LibraryServices
