/*
 * Produces copies of settings files in which each value whose dotted key path lies under "DevMode"
 * and has a "password" component there is replaced by "<redacted>". Two scanners, one for INI and
 * one for a lax JSON, read the text a piece at a time and report where to cut as Marks; Splice
 * merges the cuts of the readings in force and emits the copy. PlanRedaction runs both readings
 * together, lets PropertyTree::IsIniText pick the first one when both read the text, and records
 * the forms and the exact size of the copy. WriteRedacted replays such a plan through Redactor,
 * emits at most that size, and reports a copy of any other length as a file that changed.
 */
#include "ConfigRedaction.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <istream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string_view>
#include <utility>
#include <vector>

#include "Libraries/Infra/PropertyTree.h"

namespace Korvat::Diagnose {

namespace {

constexpr const char* REDACTED = "<redacted>";
// Quoted so that a redacted JSON value of any kind, container included, becomes a string in the
// copy.
constexpr const char* REDACTED_JSON = "\"<redacted>\"";
// The piece size for both kinds of file read and for the stream buffer.
constexpr std::size_t READ_SIZE = 64 * 1024;

// The six blanks std::isspace gives in the C locale, fixed here so the current locale cannot
// change them.
bool IsSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The UTF-8 byte-order mark that may open a file: read as blanks.
class ByteOrderMark {
public:
    // Counts only an unbroken prefix of the mark at offsets 0 to 2: matched_ must equal the
    // offset. For bytes EF BB 41 at the file's start, the first two are skipped and 0x41 is not.
    bool Skips(uint64_t offset, unsigned char c)
    {
        static constexpr unsigned char MARK[] = {0xEF, 0xBB, 0xBF};
        if (offset >= 3 || matched_ != offset || c != MARK[offset])
            return false;
        ++matched_;
        return true;
    }

private:
    uint64_t matched_ = 0;
};

// Where one reading of the file cuts its copy: a cut starts at a byte (its
// replacement put in its place) and ends before one (a tail put after it).
struct Mark {
    std::size_t at;  // in the piece
    // True opens a cut at `at`; false closes it before `at`.
    bool start;
    // Points at static strings: the replacement for an opening mark, the tail for a closing one.
    const char* text;
};
using Marks = std::vector<Mark>;

// The copy of one piece of the file at a time, cut wherever any reading in
// force cuts it: runs between cuts pass through, and overlapping cuts of
// the two readings make one cut, replaced as the reading that opened it asks.
class Splice {
public:
    explicit Splice(const CopySink* sink) : sink_(sink) {}

    // `first` wins where both open a cut at one byte. Nothing is copied from
    // `stopAt` on, in this piece or later: a reading stopped there.
    void Piece(const char* piece, std::size_t n, const Marks& first, const Marks& second, std::size_t stopAt)
    {
        // Once a reading has stopped, no later piece adds anything, not even to `size`.
        if (stopped_)
            return;
        merged_.clear();
        // At one byte, a cut of one reading ends before the other's starts;
        // each reading's own marks keep their order.
        std::merge(first.begin(), first.end(), second.begin(), second.end(), std::back_inserter(merged_),
                   [](const Mark& a, const Mark& b) { return a.at < b.at || (a.at == b.at && !a.start && b.start); });
        // Bytes at or past `stopAt` are never copied, but a mark exactly at the stop still counts,
        // so a cut can close there.
        const std::size_t end = std::min(n, stopAt);
        std::size_t from = 0;
        for (const Mark& m : merged_) {
            // A mark past `end` means the stop fell inside the piece; the merged marks are in
            // order, so every later mark is past it as well.
            if (m.at > end)
                break;
            if (m.start) {
                // Only the outermost opening copies the run before it and emits a replacement;
                // openings nested in it add only to the count.
                if (open_++ == 0) {
                    Emit(piece + from, m.at - from);
                    Emit(m.text, std::strlen(m.text));
                }
            } else if (--open_ == 0) {
                Emit(m.text, std::strlen(m.text));
                from = m.at;
            }
        }
        // While a cut is still open at the piece's end, the rest of the piece is dropped; the cut
        // carries into the next piece, whose copy starts at 0 once its closing mark arrives.
        if (open_ == 0 && end > from)
            Emit(piece + from, end - from);
        stopped_ = stopAt < n;
    }

    // Counts every emitted byte, with or without a sink, so a sink-less Splice measures a copy
    // without making it.
    uint64_t size = 0;

private:
    void Emit(const char* data, std::size_t n)
    {
        if (n == 0)
            return;
        size += n;
        // After a refusal the sink is not called again, though `size` keeps growing.
        if (sink_ && !refused_)
            refused_ = !(*sink_)(data, n);
    }

    const CopySink* sink_;
    Marks merged_;
    // The number of cuts open across both readings; it carries from one piece to the next.
    unsigned open_ = 0;
    bool stopped_ = false;
    bool refused_ = false;
};

// The dotted path of a key, told one character at a time: whether it lies
// under "DevMode" and whether it is, or lies under, a "password" there.
// Components are compared with their blanks trimmed; only the two names
// matter, so a component is kept only while it could still be one of them.
class KeyPath {
public:
    // The flags a path starts with come from its surroundings: the enclosing containers in JSON,
    // the section in INI.
    void Start(bool devMode, bool password)
    {
        devMode_ = devMode;
        password_ = password;
        length_ = 0;
        blanks_ = 0;
    }
    // Blanks are trimmed at both ends of a component and kept inside it, each one as a single
    // space: "  Dev Mode  " becomes "Dev Mode".
    void Add(unsigned char c)
    {
        if (c == '.') {
            EndComponent();
            return;
        }
        if (IsSpace(c)) {
            // Blanks before the first character are dropped; later ones are held back until a
            // character follows, so trailing blanks never get in.
            blanks_ += length_ > 0;
            return;
        }
        for (; blanks_ > 0; --blanks_)
            Append(' ');
        Append(c);
    }
    void End() { EndComponent(); }
    bool DevMode() const { return devMode_; }
    bool Password() const { return password_; }

private:
    static constexpr std::size_t KEPT = 8;  // the length of "password"

    void Append(unsigned char c)
    {
        // Only the first eight characters are kept, while the length keeps counting.
        if (length_ < KEPT)
            word_[length_] = static_cast<char>(c);
        ++length_;
    }
    void EndComponent()
    {
        // An over-long component gives an empty word that matches neither name: "passwords" has
        // nine characters.
        const std::string_view word(word_, length_ <= KEPT ? length_ : 0);
        // Tested before DevMode, so "password" counts only when DevMode came from an earlier
        // component or from the start: "DevMode.password" matches and "password.DevMode" does not.
        if (devMode_ && word == "password")
            password_ = true;
        if (word == "DevMode")
            devMode_ = true;
        length_ = 0;
        blanks_ = 0;
    }

    char word_[KEPT] = {};
    std::size_t length_ = 0;
    std::size_t blanks_ = 0;
    bool devMode_ = false;
    bool password_ = false;
};

class Scanner {
public:
    virtual ~Scanner() = default;

    // False once the text cannot be read in this form; `StoppedAt` then
    // tells where in the piece.
    bool Feed(const char* piece, std::size_t n, Marks& marks)
    {
        marks_ = &marks;
        std::size_t i = 0;
        while (i < n && !failed_) {
            // A Step that returns false has changed state and wants the same byte again.
            if (Step(piece, i))
                ++i;
        }
        // The Step that fails returns true, so `i` ends one past the failing byte and the copy
        // keeps that byte.
        stoppedAt_ = failed_ ? i : n;
        // Counted even after a failure, so Bom sees file offsets.
        offset_ += n;
        return !failed_;
    }
    // The marks of the end go at the start of an empty piece.
    bool Finish(Marks& marks)
    {
        marks_ = &marks;
        stoppedAt_ = 0;
        if (!failed_)
            AtEnd();
        return !failed_;
    }
    // The largest size_t stands for "not stopped", so the smaller of two readings' stops can be
    // taken with std::min.
    std::size_t StoppedAt() const { return failed_ ? stoppedAt_ : std::numeric_limits<std::size_t>::max(); }

protected:
    // Handles the byte at i; false when it must be handled again.
    virtual bool Step(const char* piece, std::size_t i) = 0;
    virtual void AtEnd() = 0;

    void Fail() { failed_ = true; }
    // The byte-order mark is matched by its offset in the whole file, not in the piece.
    bool Bom(std::size_t i, unsigned char c) { return bom_.Skips(offset_ + i, c); }
    void Redact(std::size_t at, const char* replacement) { marks_->push_back({at, true, replacement}); }
    void Resume(std::size_t at, const char* tail = "") { marks_->push_back({at, false, tail}); }

private:
    ByteOrderMark bom_;
    Marks* marks_ = nullptr;
    uint64_t offset_ = 0;
    std::size_t stoppedAt_ = 0;
    bool failed_ = false;
};

// JSON, read without recursion: a bit per open container (object or array)
// and the depth from which the containers lie under "DevMode".
class JsonScanner : public Scanner {
protected:
    // The lexical state is handled first; only between tokens does the byte count for structure.
    bool Step(const char* piece, std::size_t i) override
    {
        const unsigned char c = static_cast<unsigned char>(piece[i]);
        switch (lex_) {
        case Lex::String:
            if (c == '\\')
                lex_ = Lex::Escape;
            else if (c == '"')
                EndString(i);
            else if (role_ == Role::Key)
                key_.Add(c);
            return true;
        case Lex::Escape:
            lex_ = Lex::String;
            // Escapes are decoded only in keys, where a name could be spelled with them; values
            // are merely skipped over.
            if (role_ == Role::Key) {
                if (c == 'u') {
                    lex_ = Lex::Hex;
                    hexDigits_ = 0;
                    hexValue_ = 0;
                } else {
                    key_.Add(Unescaped(c));
                }
            }
            return true;
        case Lex::Hex:
            if (std::isxdigit(c)) {
                hexValue_ = hexValue_ * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
                if (++hexDigits_ < 4)
                    return true;
                lex_ = Lex::String;
                // A code point from 0x80 up becomes the byte 0x80, which is in neither name, so
                // the component can match neither.
                key_.Add(hexValue_ < 0x80 ? static_cast<unsigned char>(hexValue_) : 0x80);
                return true;
            }
            // A non-hex byte ends the escape early; it is read again as ordinary string content.
            lex_ = Lex::String;
            key_.Add(0x80);
            return false;
        case Lex::Word:
            if (IsWordChar(c)) {
                if (role_ == Role::Key)
                    key_.Add(c);
                return true;
            }
            // The byte that ends a word is handled again as structure.
            lex_ = Lex::None;
            EndWord(i);
            return false;
        case Lex::Slash:
            // A lone "/" is not a comment opener and fails the reading.
            if (c == '/')
                lex_ = Lex::LineComment;
            else if (c == '*')
                lex_ = Lex::BlockComment;
            else
                Fail();
            return true;
        case Lex::LineComment:
            if (c == '\n')
                lex_ = Lex::None;
            return true;
        case Lex::BlockComment:
        case Lex::BlockStar:
            lex_ = c == '*' ? Lex::BlockStar : (lex_ == Lex::BlockStar && c == '/') ? Lex::None : Lex::BlockComment;
            return true;
        case Lex::None:
            break;
        }
        // Blanks, the byte-order mark and comments are taken between any two tokens, even inside a
        // redacted container, since they come before the skip.
        if (IsSpace(c) || Bom(i, c))
            return true;
        if (c == '/' || c == '#') {
            lex_ = c == '/' ? Lex::Slash : Lex::LineComment;
            return true;
        }
        if (skipDepth_ > 0) {
            SkipStep(c, i);
            return true;
        }
        switch (want_) {
        case Want::End:
            Fail();
            break;
        case Want::Colon:
            if (c == ':')
                want_ = Want::Value;
            else
                Fail();
            break;
        case Want::CommaOrClose:
            if (c == ',')
                want_ = objects_.back() ? Want::KeyOrClose : Want::ValueOrClose;
            else if (!Close(c))
                Fail();
            break;
        case Want::KeyOrClose:
            if (!Close(c))
                StartKey(c);
            break;
        case Want::ValueOrClose:
            if (!Close(c)) {
                // Array elements take DevMode from their nesting but are never passwords
                // themselves.
                valueDevMode_ = UnderDevMode();
                valuePassword_ = false;
                StartValue(c, i);
            }
            break;
        case Want::Value:
            // Reached at the top of the document and after a colon, with the flags set by EndKey.
            StartValue(c, i);
            break;
        }
        return true;
    }

    void AtEnd() override
    {
        // A word running to the end of the text ends at position 0 of the empty end piece.
        if (lex_ == Lex::Word)
            EndWord(0);
        else if (lex_ == Lex::LineComment)
            lex_ = Lex::None;
        // The document must be exactly one complete value: empty text, an unclosed container or an
        // unfinished redaction fails the reading.
        if (lex_ != Lex::None || skipping_ || want_ != Want::End)
            Fail();
    }

private:
    enum class Want : uint8_t { Value, ValueOrClose, KeyOrClose, Colon, CommaOrClose, End };
    enum class Lex : uint8_t { None, String, Escape, Hex, Word, Slash, LineComment, BlockComment, BlockStar };
    enum class Role : uint8_t { Key, Value, Redacted };
    static constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

    // Bare words cover numbers, literals and unquoted keys: anything but blanks and the
    // punctuation listed.
    static bool IsWordChar(unsigned char c)
    {
        return !IsSpace(c) && std::strchr("{}[],:\"/#", c) == nullptr;
    }
    static unsigned char Unescaped(unsigned char c)
    {
        switch (c) {
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        default: return c;
        }
    }

    // With devModeDepth_ 2 and three open containers the third is under DevMode; closing back to
    // depth 1 resets it.
    bool UnderDevMode() const { return devModeDepth_ != NONE && objects_.size() >= devModeDepth_; }

    void StartKey(unsigned char c)
    {
        // A key begins with no password flag: password values are cut whole, so nothing under them
        // is read as keys.
        key_.Start(UnderDevMode(), false);
        role_ = Role::Key;
        if (c == '"') {
            lex_ = Lex::String;
        } else if (IsWordChar(c)) {
            lex_ = Lex::Word;
            key_.Add(c);
        } else {
            Fail();
        }
    }
    void EndKey()
    {
        key_.End();
        valueDevMode_ = key_.DevMode();
        valuePassword_ = key_.Password();
        want_ = Want::Colon;
    }

    void StartValue(unsigned char c, std::size_t i)
    {
        const bool container = c == '{' || c == '[';
        if (!container && c != '"' && !IsWordChar(c)) {
            Fail();
            return;
        }
        // The cut starts at the value's first byte: the opening quote, bracket or word character.
        if (valuePassword_) {
            // The whole value goes, whatever it holds.
            Redact(i, REDACTED_JSON);
            skipping_ = true;
            // Zero means a scalar, which EndString or EndWord finishes; a container is finished by
            // SkipStep's bracket count.
            skipDepth_ = container ? 1 : 0;
            role_ = Role::Redacted;
            if (!container)
                lex_ = c == '"' ? Lex::String : Lex::Word;
            return;
        }
        if (container) {
            objects_.push_back(c == '{');
            // Only the outermost DevMode container sets the depth; a DevMode nested inside it
            // keeps the outer depth.
            if (valueDevMode_ && devModeDepth_ == NONE)
                devModeDepth_ = objects_.size();
            want_ = c == '{' ? Want::KeyOrClose : Want::ValueOrClose;
            return;
        }
        role_ = Role::Value;
        lex_ = c == '"' ? Lex::String : Lex::Word;
    }

    bool Close(unsigned char c)
    {
        if (c != '}' && c != ']')
            return false;
        // A bracket of the wrong kind, or one with nothing open, fails but still returns true, so
        // the caller does not take it for a key.
        if (objects_.empty() || objects_.back() != (c == '}')) {
            Fail();
            return true;
        }
        if (objects_.size() == devModeDepth_)
            devModeDepth_ = NONE;
        objects_.pop_back();
        AfterValue();
        return true;
    }

    // Inside a redacted container only strings and brackets matter.
    void SkipStep(unsigned char c, std::size_t i)
    {
        // Strings are entered so that brackets inside them are not counted; EndString leaves the
        // redaction running while skipDepth_ is above zero.
        if (c == '"') {
            lex_ = Lex::String;
        } else if (c == '{' || c == '[') {
            ++skipDepth_;
        } else if ((c == '}' || c == ']') && --skipDepth_ == 0) {
            // The cut ends after the last closing bracket, which goes with the value.
            EndRedacted(i + 1);
        }
    }

    void EndString(std::size_t i)
    {
        lex_ = Lex::None;
        if (role_ == Role::Key)
            EndKey();
        else if (role_ == Role::Value)
            AfterValue();
        else if (skipDepth_ == 0)
            EndRedacted(i + 1);
    }
    void EndWord(std::size_t i)
    {
        lex_ = Lex::None;
        if (role_ == Role::Key)
            EndKey();
        else if (role_ == Role::Value)
            AfterValue();
        else
            EndRedacted(i);
    }
    void EndRedacted(std::size_t at)
    {
        skipping_ = false;
        Resume(at);
        AfterValue();
    }
    void AfterValue() { want_ = objects_.empty() ? Want::End : Want::CommaOrClose; }

    Want want_ = Want::Value;
    Lex lex_ = Lex::None;
    Role role_ = Role::Value;
    // One entry per open container: true for an object, false for an array.
    std::vector<bool> objects_;
    std::size_t devModeDepth_ = NONE;
    bool valueDevMode_ = false;
    bool valuePassword_ = false;
    // Set while a redacted value has not ended yet.
    bool skipping_ = false;
    std::size_t skipDepth_ = 0;
    KeyPath key_;
    unsigned hexDigits_ = 0;
    unsigned hexValue_ = 0;
};

// INI as the library reads it, line by line: comments, "[section]" lines
// and "key=value" lines; a section or key may come more than once.
class IniScanner : public Scanner {
protected:
    bool Step(const char* piece, std::size_t i) override
    {
        const unsigned char c = static_cast<unsigned char>(piece[i]);
        switch (line_) {
        case Line::Start:
            if (IsSpace(c) || Bom(i, c))
                return true;
            // Comment lines are copied unread up to their newline.
            if (c == ';' || c == '#') {
                line_ = Line::Rest;
            } else if (c == '[') {
                line_ = Line::Section;
                section_.Start(false, false);
            } else {
                // The byte is read again as the key's first character.
                line_ = Line::Key;
                key_.Start(section_.DevMode(), section_.Password());
                return false;
            }
            return true;
        case Line::Section:
            if (c == ']') {
                // Anything after "]" on the line is ignored.
                section_.End();
                line_ = Line::Rest;
            } else if (c == '\n') {
                Fail();
            } else {
                section_.Add(c);
            }
            return true;
        case Line::Key:
            // The first "=" ends the key; any later "=" belongs to the value.
            if (c == '=') {
                key_.End();
                // The key path starts from the section's flags, so "password=x" under [DevMode],
                // any key under [DevMode.password], and "DevMode.password=x" in any section are
                // all redacted.
                line_ = key_.Password() ? Line::PasswordLead : Line::Rest;
            } else if (c == '\n') {
                Fail();
            } else {
                key_.Add(c);
            }
            return true;
        case Line::PasswordLead:
            // Blanks after "=" are kept in the copy; the cut begins at the value itself.
            if (c == ' ' || c == '\t')
                return true;
            // When the value is empty the cut opens at the newline and closes at once, so
            // "password=\n" becomes "password=<redacted>\n".
            Redact(i, REDACTED);
            line_ = Line::Password;
            carriageReturn_ = false;
            return false;
        case Line::Password:
            if (c != '\n') {
                carriageReturn_ = c == '\r';
                return true;
            }
            // The cut covers a final "\r" too, so the tail puts it back: "abc\r\n" becomes
            // "<redacted>\r\n".
            Resume(i, carriageReturn_ ? "\r" : "");
            line_ = Line::Start;
            return true;
        case Line::Rest:
            if (c == '\n')
                line_ = Line::Start;
            return true;
        }
        return true;
    }

    void AtEnd() override
    {
        // A password key at the end with no value gets a cut that is never closed; Splice still
        // emits the replacement.
        if (line_ == Line::PasswordLead)
            Redact(0, REDACTED);
        if (line_ == Line::Section || line_ == Line::Key)
            Fail();
    }

private:
    enum class Line : uint8_t { Start, Section, Key, PasswordLead, Password, Rest };

    Line line_ = Line::Start;
    KeyPath section_;
    KeyPath key_;
    bool carriageReturn_ = false;
};

// Reads the file from its start by offset; `take` returns false to stop.
bool ReadByOffset(int fd, const std::function<bool(const char*, std::size_t)>& take, std::string& why)
{
    std::vector<char> buffer(READ_SIZE);
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = std::strerror(errno);
            return false;
        }
        // A `take` that declines ends the reading without an error; only a failed read returns
        // false.
        if (got == 0 || !take(buffer.data(), static_cast<std::size_t>(got)))
            return true;
        at += got;
    }
}

// The open file as a seekable stream read by offset, for the library's own
// reader; a failed read ends the stream and is kept.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd), buffer_(READ_SIZE) {}

    // errno of the read that ended the stream, or 0 when it ended at the file's end.
    int error = 0;

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        for (;;) {
            const ssize_t got = ::pread(fd_, buffer_.data(), buffer_.size(), next_);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                error = got < 0 ? errno : 0;
                return traits_type::eof();
            }
            setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
            next_ += got;
            return traits_type::to_int_type(*gptr());
        }
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        // The logical position is next_ minus the bytes still unread in the buffer: with next_
        // 65536 and 100 unread, a seek of 0 asks for 65436.
        if (dir == std::ios_base::cur)
            return seekpos(next_ - (egptr() - gptr()) + off, which);
        if (dir == std::ios_base::beg)
            return seekpos(off, which);
        // Seeks from the end are not supported.
        return pos_type(off_type(-1));
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override
    {
        if (off_type(pos) < 0)
            return pos_type(off_type(-1));
        next_ = off_type(pos);
        // An empty get area makes the next read start at next_.
        setg(buffer_.data(), buffer_.data(), buffer_.data());
        return pos;
    }

private:
    int fd_;
    std::vector<char> buffer_;
    off_t next_ = 0;
};

constexpr std::size_t NO_STOP = std::numeric_limits<std::size_t>::max();

// Both readings side by side, each for as long as it reads the text, with
// the size of the copy for every set of readings that may be in force at
// the end.
class Planner {
public:
    // Returns false once neither reading holds, so ReadByOffset can stop early.
    bool Feed(const char* data, std::size_t n)
    {
        bytes_ += n;
        Step(data, n, false);
        stopped_ = !iniOk_ && !jsonOk_;
        return !stopped_;
    }
    void End() { Step(nullptr, 0, true); }
    // Only then does it take the library's reader to tell the form.
    bool ReadsBothWays() const { return iniOk_ && jsonOk_; }
    // `fileSize` counts when reading stopped before the end.
    RedactionPlan Plan(uint64_t fileSize, bool libraryReadsIni) const
    {
        using Form = RedactionPlan::Form;
        if (ReadsBothWays()) {
            if (libraryReadsIni)
                return {Form::Ini, Form::Json, iniFirst_.size};
            return {Form::Json, Form::Ini, jsonFirst_.size};
        }
        if (iniOk_)
            return {Form::Ini, Form::AsIs, iniOnly_.size};
        if (jsonOk_)
            return {Form::Json, Form::AsIs, jsonOnly_.size};
        // When reading stopped early, bytes_ misses the rest of the file, so the caller's size is
        // used.
        return {Form::AsIs, Form::AsIs, stopped_ ? fileSize : bytes_};
    }

private:
    void Step(const char* data, std::size_t n, bool end)
    {
        iniMarks_.clear();
        jsonMarks_.clear();
        // A reading that has failed is not fed again.
        if (iniOk_)
            iniOk_ = end ? ini_.Finish(iniMarks_) : ini_.Feed(data, n, iniMarks_);
        if (jsonOk_)
            jsonOk_ = end ? json_.Finish(jsonMarks_) : json_.Feed(data, n, jsonMarks_);
        const Marks none;
        // Each Splice follows only the readings it stands for; a Splice left short when its
        // reading fails is never used for a plan.
        if (iniOk_)
            iniOnly_.Piece(data, n, iniMarks_, none, NO_STOP);
        if (jsonOk_)
            jsonOnly_.Piece(data, n, jsonMarks_, none, NO_STOP);
        if (iniOk_ && jsonOk_) {
            iniFirst_.Piece(data, n, iniMarks_, jsonMarks_, NO_STOP);
            jsonFirst_.Piece(data, n, jsonMarks_, iniMarks_, NO_STOP);
        }
    }

    IniScanner ini_;
    JsonScanner json_;
    Marks iniMarks_, jsonMarks_;
    // These Splices only measure: iniFirst_ and jsonFirst_ differ only in whose cut wins a tie.
    Splice iniOnly_{nullptr}, jsonOnly_{nullptr}, iniFirst_{nullptr}, jsonFirst_{nullptr};
    bool iniOk_ = true;
    bool jsonOk_ = true;
    bool stopped_ = false;
    uint64_t bytes_ = 0;
};

// AsIs has no scanner; Redactor skips the null and copies without cuts.
std::unique_ptr<Scanner> ScannerFor(RedactionPlan::Form form)
{
    switch (form) {
    case RedactionPlan::Form::Json: return std::make_unique<JsonScanner>();
    case RedactionPlan::Form::Ini: return std::make_unique<IniScanner>();
    case RedactionPlan::Form::AsIs: break;
    }
    return nullptr;
}

// The planned copy, a piece at a time, cut by every reading of the plan.
class Redactor {
public:
    Redactor(const RedactionPlan& plan, const CopySink* sink)
        : first_(ScannerFor(plan.form)), second_(ScannerFor(plan.other)), splice_(sink)
    {
    }
    // False once a reading of the plan no longer reads the text; nothing is
    // copied from there on.
    bool Feed(const char* data, std::size_t n) { return Step(data, n, false); }
    bool Finish() { return Step(nullptr, 0, true); }

private:
    bool Step(const char* data, std::size_t n, bool end)
    {
        bool ok = true;
        std::size_t stop = NO_STOP;
        // The form and the other form share one Splice, the form's marks going first.
        for (auto [scanner, marks] : {std::pair{first_.get(), &firstMarks_}, std::pair{second_.get(), &secondMarks_}}) {
            marks->clear();
            if (!scanner)
                continue;
            // The scanner is called before `ok` is tested, so both readings see every piece even
            // after one has failed.
            ok = (end ? scanner->Finish(*marks) : scanner->Feed(data, n, *marks)) && ok;
            stop = std::min(stop, scanner->StoppedAt());
        }
        // The copy stops at the earliest stop of either reading.
        splice_.Piece(data, n, firstMarks_, secondMarks_, stop);
        return ok;
    }

    std::unique_ptr<Scanner> first_, second_;
    Marks firstMarks_, secondMarks_;
    Splice splice_;
};

}  // namespace

bool PlanRedaction(int fd, uint64_t fileSize, RedactionPlan& plan, std::string& why)
{
    Planner planner;
    // Reading ends early once neither form reads the text.
    if (!ReadByOffset(fd, [&](const char* data, std::size_t n) { return planner.Feed(data, n); }, why))
        return false;
    planner.End();
    bool libraryReadsIni = false;
    // The library is asked only when both forms read the text; it reads the same descriptor by
    // offset through its own stream.
    if (planner.ReadsBothWays()) {
        DescriptorBuffer buffer(fd);
        std::istream in(&buffer);
        libraryReadsIni = Korvat::Infra::PropertyTree::IsIniText(in);
        // A failed read makes the whole plan fail, not just the library's answer.
        if (buffer.error != 0) {
            why = std::strerror(buffer.error);
            return false;
        }
    }
    plan = planner.Plan(fileSize, libraryReadsIni);
    return true;
}

CopyOutcome WriteRedacted(int fd, const RedactionPlan& plan, const CopySink& sink, std::string& why)
{
    // Never more than the entry was announced with, whatever the file became.
    uint64_t left = plan.size;
    bool refused = false;
    bool over = false;
    // Lets through no more than `left` bytes in all; with 5 left and a piece of 8, only 5 pass and
    // `over` is set.
    const CopySink capped = [&](const char* data, std::size_t n) {
        const std::size_t now = n <= left ? n : static_cast<std::size_t>(left);
        over = over || now < n;
        left -= now;
        // A zero-length remainder is not passed to the sink, and after a refusal the sink is not
        // called again.
        refused = refused || (now > 0 && !sink(data, now));
        return !refused;
    };
    Redactor redactor(plan, &capped);
    bool read = true;
    const bool readable = ReadByOffset(fd,
                                       [&](const char* data, std::size_t n) {
                                           read = redactor.Feed(data, n);
                                           // Reading stops as soon as the reading fails, the sink
                                           // refuses, or the copy runs over.
                                           return read && !refused && !over;
                                       },
                                       why);
    // A refusing sink is reported first, ahead of any trouble with the file.
    if (refused)
        return CopyOutcome::SinkFailed;
    if (!readable)
        return CopyOutcome::FileFailed;
    // Finish runs only when the reading held, and `over` is tested after it because Finish can
    // still emit an INI replacement; a nonzero `left` means the copy came out shorter than
    // planned.
    if (!read || !redactor.Finish() || over || left != 0) {
        why = "it changed while it was packed";
        return CopyOutcome::FileFailed;
    }
    return CopyOutcome::Copied;
}

RedactionPlan PlanRedaction(const std::string& text)
{
    Planner planner;
    // The whole text is one piece, so an early stop has nothing to save.
    planner.Feed(text.data(), text.size());
    planner.End();
    bool libraryReadsIni = false;
    if (planner.ReadsBothWays()) {
        std::istringstream in(text);
        libraryReadsIni = Korvat::Infra::PropertyTree::IsIniText(in);
    }
    // The text's size serves as the file size.
    return planner.Plan(text.size(), libraryReadsIni);
}

std::string RedactedCopy(const std::string& text, const RedactionPlan& plan)
{
    std::string copy;
    // The plan's size is the exact length of the copy made from the same text.
    copy.reserve(plan.size);
    const CopySink sink = [&](const char* data, std::size_t n) {
        copy.append(data, n);
        return true;
    };
    Redactor redactor(plan, &sink);
    // Results are ignored: the plan came from this same text, so its readings are expected to read
    // all of it.
    redactor.Feed(text.data(), text.size());
    redactor.Finish();
    return copy;
}

std::string RedactedConfiguration(const std::string& path)
{
    // Read as a stream, whatever the file is, as the library reads it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("Failed to open file to write to archive: " + path);
    std::string text;
    std::vector<char> buffer(READ_SIZE);
    int error = 0;
    // Read with read() to its end, retrying EINTR; any other failure ends the loop with its errno.
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (error != 0)
        throw std::runtime_error("Failed to parse config file " + path + ": cannot read the file: " +
                                 std::strerror(error));
    const RedactionPlan plan = PlanRedaction(text);
    // Text that is neither INI nor JSON is refused, never copied as it is.
    if (plan.form == RedactionPlan::Form::AsIs)
        throw std::runtime_error("Failed to parse config file " + path + ": neither an INI nor a JSON document");
    return RedactedCopy(text, plan);
}

}  // namespace Korvat::Diagnose
