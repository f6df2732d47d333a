#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Korvat::Diagnose {

// Where a copy goes, a piece at a time; false when it takes no more.
using CopySink = std::function<bool(const char* data, std::size_t size)>;

// How a settings file goes into the archive. A file that reads as JSON (comment
// lines, bare words and trailing commas allowed) or as INI (repeated sections
// and keys allowed) is copied with every value under a "password" key below a
// "DevMode" key replaced by "<redacted>", at any depth, in any copy of the
// section, and for dotted keys too; the rest of its text is kept byte for
// byte. A file that reads both ways loses the passwords of both readings.
// Any other file is copied as it is.
struct RedactionPlan {
    enum class Form { AsIs, Json, Ini };
    // The reading the library makes of the file (INI first, as its own
    // reader decides), or the one reading there is.
    Form form = Form::AsIs;
    Form other = Form::AsIs;  // the other reading, when the file reads both ways
    uint64_t size = 0;        // bytes of the copy
};

enum class CopyOutcome { Copied, FileFailed, SinkFailed };

// Reads the open file from its start (by offset, never through a path);
// false with the reason when it cannot be read. `fileSize` is the size of a
// file copied as it is when reading stopped early.
bool PlanRedaction(int fd, uint64_t fileSize, RedactionPlan& plan, std::string& why);
// Writes the planned copy. FileFailed (with the reason) when the file cannot
// be read or no longer reads as planned: what reached the sink is redacted
// all the same, but falls short of the planned size.
CopyOutcome WriteRedacted(int fd, const RedactionPlan& plan, const CopySink& sink, std::string& why);

// A text in memory, planned and copied in one go.
RedactionPlan PlanRedaction(const std::string& text);
std::string RedactedCopy(const std::string& text, const RedactionPlan& plan);

// The library configuration file as the archive holds it; throws when it
// cannot be read or reads as no configuration.
std::string RedactedConfiguration(const std::string& path);

}  // namespace Korvat::Diagnose
