/*
 * Writes and reads the text form of the phasor file set: the info strings for frequencies and
 * antenna pairs, and the frame files that hold one line of "(re,im)" fields per pair. The writer
 * streams each pair straight to an ofstream and turns any stream failure into a runtime_error,
 * removing a file it had created. The reader loads a whole frame file into a string at OpenFile
 * and walks it with a cursor. ReadPhasors calls therefore follow in pair order, and CloseFile
 * comes before the next OpenFile.
 */
#include "Libraries/Recorder/Impl/PhasorFiles.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

namespace Korvat::Recording {

const char* const PHASORS_FILE_NAME = "Phasors";
const char* const GENERAL_SECTION = "General";
// Info keys carry the section as a prefix, so the frequencies key reads "General.Frequences_Hz".
const std::string FREQUENCIES_HZ_KEY = std::string(GENERAL_SECTION) + ".Frequences_Hz";
const std::string ANTENNA_PAIRS_KEY = std::string(GENERAL_SECTION) + ".AntennaPairs";

namespace {

constexpr int FREQUENCY_DECIMALS = 3;
constexpr int PHASOR_DECIMALS = 5;
constexpr int PHASOR_FIELD_WIDTH = 25;

}  // namespace

std::string CreateFrequenciesString(const std::vector<double>& frequencies_Hz)
{
    std::ostringstream text;
    // Example: 2400000000 is written as "2400000000.000".
    text << std::fixed << std::setprecision(FREQUENCY_DECIMALS);
    for (std::size_t i = 0; i < frequencies_Hz.size(); ++i) {
        if (i) text << ' ';
        text << frequencies_Hz[i];
    }
    return text.str();
}

std::string CreateAntennaPairsString(const std::vector<Korvat::Interface::AntennaPair>& pairs)
{
    std::ostringstream text;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) text << ' ';
        // Example: pairs {1,2} and {3,4} give "(1,2) (3,4)".
        text << '(' << pairs[i].tx << ',' << pairs[i].rx << ')';
    }
    return text.str();
}

std::vector<double> ReadFrequenciesString(const std::string& text)
{
    std::vector<std::string> pieces;
    // token_compress_on merges runs of blanks, but a leading or trailing blank still yields an
    // empty piece, which lexical_cast rejects.
    boost::algorithm::split(pieces, text, boost::algorithm::is_any_of(" "), boost::algorithm::token_compress_on);
    std::vector<double> values;
    values.reserve(pieces.size());
    for (const std::string& piece : pieces) values.push_back(boost::lexical_cast<double>(piece));
    return values;
}

std::vector<Korvat::Interface::AntennaPair> ReadAntennaPairsString(const std::string& text)
{
    std::vector<std::string> pieces;
    // Example: "(1,2) (3,4)" splits into "", "1,2", " ", "3,4", "". The empty and blank-only
    // pieces are skipped below.
    boost::algorithm::split(pieces, text, boost::algorithm::is_any_of("()"), boost::algorithm::token_compress_on);
    std::vector<Korvat::Interface::AntennaPair> pairs;
    const std::locale locale;
    for (const std::string& piece : pieces) {
        if (std::all_of(piece.begin(), piece.end(), [&locale](char c) { return std::isspace(c, locale); }))
            continue;
        std::vector<std::string> parts;
        boost::algorithm::split(parts, piece, boost::algorithm::is_any_of(","), boost::algorithm::token_compress_on);
        // A piece without a second number reads that number as empty.
        parts.resize(std::max<std::size_t>(parts.size(), 2));
        boost::algorithm::trim(parts[0]);
        boost::algorithm::trim(parts[1]);
        // Trimming lets "( 1 , 2 )" read as {1,2}. An empty part makes lexical_cast throw.
        pairs.push_back({boost::lexical_cast<int32_t>(parts[0]), boost::lexical_cast<int32_t>(parts[1])});
    }
    return pairs;
}

void PhasorTextWriter::Fail(bool created)
{
    // errno is captured first, because close and remove can overwrite it before strerror reads it.
    const int error = errno;
    stream_.close();
    // Clearing the fail bits lets the same writer open the next frame.
    stream_.clear();
    // A cut frame must not pass for a whole one.
    if (created) std::remove(path_.c_str());
    std::string text = "Failed to write phasor file " + path_;
    if (error != 0) text += std::string(": ") + std::strerror(error);
    throw std::runtime_error(text);
}

void PhasorTextWriter::OpenFile(const std::string& path)
{
    if (stream_.is_open()) stream_.close();
    stream_.clear();
    path_ = path + ".txt";
    // errno is zeroed so Fail only reports a reason set by this open. If it stays 0, the message
    // has no reason part.
    errno = 0;
    // trunc replaces any file left under the same frame number.
    stream_.open(path_, std::ios::out | std::ios::trunc);
    if (!stream_.is_open()) Fail(false);
}

void PhasorTextWriter::CloseFile()
{
    if (!stream_.is_open()) return;
    errno = 0;
    stream_.close();
    // A close that cannot flush its buffered data removes the now-incomplete file.
    if (stream_.fail()) Fail(true);
}

void PhasorTextWriter::WritePhasors(const std::vector<std::complex<double>>& phasors)
{
    // Each field is formatted apart first, so setw pads the whole "(re,im)" text rather than only
    // its first number. Example: (1.5, -0.25) becomes "(1.50000,-0.25000)", left-aligned and
    // padded with blanks to 25 characters.
    std::ostringstream field;
    field << std::fixed << std::setprecision(PHASOR_DECIMALS);
    errno = 0;
    for (std::size_t i = 0; i < phasors.size(); ++i) {
        field.str(std::string());
        field << '(' << phasors[i].real() << ',' << phasors[i].imag() << ')';
        // The extra blank keeps a field longer than 25 characters a separate token for the reader.
        if (i) stream_ << ' ';
        stream_ << std::left << std::setw(PHASOR_FIELD_WIDTH) << field.str();
    }
    stream_ << '\n';
    // Flushing per pair makes a write error show up here rather than only at close.
    stream_.flush();
    // is_open tells Fail whether there is a created file to remove.
    if (!stream_) Fail(stream_.is_open());
}

void PhasorTextReader::OpenFile(const std::string& path)
{
    // A second OpenFile without CloseFile is refused, so the cursor into the current frame is not
    // reset.
    if (open_) throw std::runtime_error("Failed to open phasor file");
    // Binary mode keeps the bytes as stored, so the tellg size matches what read returns. A "\r"
    // from other line ends is still a blank to the tokenizer.
    std::ifstream file(path + ".txt", std::ios::binary);
    if (!file.is_open()) throw std::runtime_error("Failed to open phasor file");
    // A file that opens but cannot be read (a folder) holds no token. The
    // buffer keeps its room from frame to frame.
    text_.clear();
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size > 0 && file) {
        text_.resize(static_cast<std::size_t>(size));
        file.read(text_.data(), size);
        // Shrinking to gcount keeps only the bytes actually read.
        text_.resize(static_cast<std::size_t>(file.gcount()));
    }
    // next_ is the cursor into text_, and ReadPhasors advances it across calls.
    next_ = 0;
    open_ = true;
}

void PhasorTextReader::CloseFile()
{
    open_ = false;
    // clear keeps the string's capacity for the next frame.
    text_.clear();
    next_ = 0;
}

namespace {

bool IsPhasorSeparator(char c)
{
    return c == '(' || c == ',' || c == ')';
}

// The blanks a stream skips before a token in the classic locale, as a
// table: a frame is mostly the padding between its fields.
constexpr std::array<bool, 256> kPhasorBlanks = [] {
    std::array<bool, 256> blanks{};
    // Only these six bytes are blanks; every other byte, including those above 127, belongs to a
    // token.
    for (const unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) blanks[c] = true;
    return blanks;
}();

bool IsPhasorBlank(char c)
{
    // The unsigned char cast keeps bytes above 127 from giving a negative index.
    return kPhasorBlanks[static_cast<unsigned char>(c)];
}

// "(re,im)": a token that splits at runs of "(", "," and ")" into exactly
// an empty piece, the two parts and an empty piece.
bool SplitPhasorToken(std::string_view token, std::string_view& re, std::string_view& im)
{
    // Example: "(1.5,-2)" passes "(", takes "1.5", passes ",", takes "-2", passes ")" and ends at
    // n, so it returns true. "(1.5)" fails at the second takePart, which finds no characters.
    std::size_t i = 0;
    const std::size_t n = token.size();
    auto skipSeparators = [&] {
        const std::size_t from = i;
        while (i < n && IsPhasorSeparator(token[i])) ++i;
        return i > from;
    };
    auto takePart = [&](std::string_view& part) {
        const std::size_t from = i;
        while (i < n && !IsPhasorSeparator(token[i])) ++i;
        part = token.substr(from, i - from);
        return i > from;
    };
    return skipSeparators() && takePart(re) && skipSeparators() && takePart(im) && skipSeparators() && i == n;
}

// The parts the writer makes ("-12.34567") are read directly; any other form
// goes through the lexical conversion, which decides what it accepts.
double ReadPhasorPart(std::string_view part)
{
    // part is never empty here, because SplitPhasorToken only accepts parts of at least one
    // character.
    std::size_t i = part[0] == '-' ? 1 : 0;
    const std::size_t digits = i;
    while (i < part.size() && part[i] >= '0' && part[i] <= '9') ++i;
    bool plain = i > digits;
    if (plain && i < part.size() && part[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < part.size() && part[i] >= '0' && part[i] <= '9') ++i;
        plain = i > fraction;
    }
    double value = 0;
    // Only a whole "-digits" or "-digits.digits" form, with the minus sign optional, reaches
    // from_chars. "1e5", "+1" or "1." stops the scan early and falls through to lexical_cast.
    if (plain && i == part.size()) {
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // from_chars ignores the locale. An out-of-range value reports an error here and also
        // falls through to lexical_cast.
        if (error == std::errc() && end == part.data() + part.size()) return value;
    }
    return boost::lexical_cast<double>(part);
}

}  // namespace

std::vector<std::complex<double>> PhasorTextReader::ReadPhasors(std::size_t count)
{
    std::vector<std::complex<double>> phasors;
    phasors.reserve(count);
    const std::string_view text(text_);
    std::string_view re;
    std::string_view im;
    for (std::size_t k = 0; k < count; ++k) {
        while (next_ < text.size() && IsPhasorBlank(text[next_])) ++next_;
        const std::size_t from = next_;
        while (next_ < text.size() && !IsPhasorBlank(text[next_])) ++next_;
        // Running out of text before count tokens yields an empty token, which raises the parse
        // error.
        if (next_ == from || !SplitPhasorToken(text.substr(from, next_ - from), re, im))
            throw std::runtime_error("Failed to parse phasor file");
        // Converting the real part before the emplace fixes the order of the two conversions,
        // either of which may throw.
        const double real = ReadPhasorPart(re);
        phasors.emplace_back(real, ReadPhasorPart(im));
    }
    return phasors;
}

}  // namespace Korvat::Recording
