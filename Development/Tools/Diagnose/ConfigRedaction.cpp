#include "ConfigRedaction.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace Korvat::Diagnose {

namespace {

constexpr const char* REDACTED = "<redacted>";
constexpr const char* REDACTED_JSON = "\"<redacted>\"";
constexpr std::size_t READ_SIZE = 64 * 1024;

bool IsSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The UTF-8 byte-order mark that may open a file: read as blanks.
class ByteOrderMark {
public:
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

// The copy of one piece of the file at a time: runs of the piece pass
// through, cut parts are dropped, and replacements are put in their place.
class Copy {
public:
    explicit Copy(const CopySink* sink) : sink_(sink) {}

    void Begin(const char* piece)
    {
        piece_ = piece;
        from_ = 0;
    }
    void Cut(std::size_t at)
    {
        Flush(at);
        cutting_ = true;
    }
    void Resume(std::size_t at)
    {
        cutting_ = false;
        from_ = at;
    }
    void Put(const char* text) { Emit(text, std::strlen(text)); }
    void End(std::size_t size) { Flush(size); }

    uint64_t size = 0;

private:
    void Flush(std::size_t at)
    {
        if (!cutting_ && at > from_)
            Emit(piece_ + from_, at - from_);
        from_ = at;
    }
    void Emit(const char* data, std::size_t n)
    {
        size += n;
        if (sink_ && !refused_)
            refused_ = !(*sink_)(data, n);
    }

    const CopySink* sink_;
    const char* piece_ = nullptr;
    std::size_t from_ = 0;
    bool cutting_ = false;
    bool refused_ = false;
};

// The dotted path of a key, told one character at a time: whether it lies
// under "DevMode" and whether it is, or lies under, a "password" there.
// Components are compared with their blanks trimmed; only the two names
// matter, so a component is kept only while it could still be one of them.
class KeyPath {
public:
    void Start(bool devMode, bool password)
    {
        devMode_ = devMode;
        password_ = password;
        length_ = 0;
        blanks_ = 0;
    }
    void Add(unsigned char c)
    {
        if (c == '.') {
            EndComponent();
            return;
        }
        if (IsSpace(c)) {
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
        if (length_ < KEPT)
            word_[length_] = static_cast<char>(c);
        ++length_;
    }
    void EndComponent()
    {
        const std::string_view word(word_, length_ <= KEPT ? length_ : 0);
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
    explicit Scanner(const CopySink* sink) : copy_(sink) {}
    virtual ~Scanner() = default;

    // False once the text cannot be read in this form; the copy then stops
    // where it stopped reading.
    bool Feed(const char* piece, std::size_t n)
    {
        copy_.Begin(piece);
        std::size_t i = 0;
        while (i < n && !failed_) {
            if (Step(piece, i))
                ++i;
        }
        if (failed_)
            copy_.Cut(i);
        copy_.End(n);
        offset_ += n;
        return !failed_;
    }
    bool Finish()
    {
        if (!failed_)
            AtEnd();
        return !failed_;
    }
    uint64_t Size() const { return copy_.size; }
    uint64_t Passwords() const { return passwords_; }

protected:
    // Handles the byte at i; false when it must be handled again.
    virtual bool Step(const char* piece, std::size_t i) = 0;
    virtual void AtEnd() = 0;

    void Fail() { failed_ = true; }
    bool Bom(std::size_t i, unsigned char c) { return bom_.Skips(offset_ + i, c); }
    void Redact(std::size_t at, const char* replacement)
    {
        ++passwords_;
        copy_.Cut(at);
        copy_.Put(replacement);
    }

    Copy copy_;

private:
    ByteOrderMark bom_;
    uint64_t offset_ = 0;
    uint64_t passwords_ = 0;
    bool failed_ = false;
};

// JSON, read without recursion: a bit per open container (object or array)
// and the depth from which the containers lie under "DevMode".
class JsonScanner : public Scanner {
public:
    using Scanner::Scanner;

protected:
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
                key_.Add(hexValue_ < 0x80 ? static_cast<unsigned char>(hexValue_) : 0x80);
                return true;
            }
            lex_ = Lex::String;
            key_.Add(0x80);
            return false;
        case Lex::Word:
            if (IsWordChar(c)) {
                if (role_ == Role::Key)
                    key_.Add(c);
                return true;
            }
            lex_ = Lex::None;
            EndWord(i);
            return false;
        case Lex::Slash:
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
                valueDevMode_ = UnderDevMode();
                valuePassword_ = false;
                StartValue(c, i);
            }
            break;
        case Want::Value:
            StartValue(c, i);
            break;
        }
        return true;
    }

    void AtEnd() override
    {
        if (lex_ == Lex::Word)
            EndWord(0);
        else if (lex_ == Lex::LineComment)
            lex_ = Lex::None;
        if (lex_ != Lex::None || skipping_ || want_ != Want::End)
            Fail();
    }

private:
    enum class Want : uint8_t { Value, ValueOrClose, KeyOrClose, Colon, CommaOrClose, End };
    enum class Lex : uint8_t { None, String, Escape, Hex, Word, Slash, LineComment, BlockComment, BlockStar };
    enum class Role : uint8_t { Key, Value, Redacted };
    static constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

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

    bool UnderDevMode() const { return devModeDepth_ != NONE && objects_.size() >= devModeDepth_; }

    void StartKey(unsigned char c)
    {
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
        if (valuePassword_) {
            // The whole value goes, whatever it holds.
            Redact(i, REDACTED_JSON);
            skipping_ = true;
            skipDepth_ = container ? 1 : 0;
            role_ = Role::Redacted;
            if (!container)
                lex_ = c == '"' ? Lex::String : Lex::Word;
            return;
        }
        if (container) {
            objects_.push_back(c == '{');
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
        if (c == '"') {
            lex_ = Lex::String;
        } else if (c == '{' || c == '[') {
            ++skipDepth_;
        } else if ((c == '}' || c == ']') && --skipDepth_ == 0) {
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
        copy_.Resume(at);
        AfterValue();
    }
    void AfterValue() { want_ = objects_.empty() ? Want::End : Want::CommaOrClose; }

    Want want_ = Want::Value;
    Lex lex_ = Lex::None;
    Role role_ = Role::Value;
    std::vector<bool> objects_;
    std::size_t devModeDepth_ = NONE;
    bool valueDevMode_ = false;
    bool valuePassword_ = false;
    bool skipping_ = false;
    std::size_t skipDepth_ = 0;
    KeyPath key_;
    unsigned hexDigits_ = 0;
    unsigned hexValue_ = 0;
};

// INI as the library reads it, line by line: comments, "[section]" lines
// and "key=value" lines; a section or key may come more than once.
class IniScanner : public Scanner {
public:
    using Scanner::Scanner;

protected:
    bool Step(const char* piece, std::size_t i) override
    {
        const unsigned char c = static_cast<unsigned char>(piece[i]);
        switch (line_) {
        case Line::Start:
            if (IsSpace(c) || Bom(i, c))
                return true;
            if (c == ';' || c == '#') {
                line_ = Line::Rest;
            } else if (c == '[') {
                line_ = Line::Section;
                section_.Start(false, false);
            } else {
                line_ = Line::Key;
                key_.Start(section_.DevMode(), section_.Password());
                return false;
            }
            return true;
        case Line::Section:
            if (c == ']') {
                section_.End();
                line_ = Line::Rest;
            } else if (c == '\n') {
                Fail();
            } else {
                section_.Add(c);
            }
            return true;
        case Line::Key:
            if (c == '=') {
                key_.End();
                line_ = key_.Password() ? Line::PasswordLead : Line::Rest;
            } else if (c == '\n') {
                Fail();
            } else {
                key_.Add(c);
            }
            return true;
        case Line::PasswordLead:
            if (c == ' ' || c == '\t')
                return true;
            Redact(i, REDACTED);
            line_ = Line::Password;
            carriageReturn_ = false;
            return false;
        case Line::Password:
            if (c != '\n') {
                carriageReturn_ = c == '\r';
                return true;
            }
            if (carriageReturn_)
                copy_.Put("\r");
            copy_.Resume(i);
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
        if (got == 0 || !take(buffer.data(), static_cast<std::size_t>(got)))
            return true;
        at += got;
    }
}

// Both readings side by side; the form is the one that reads the whole text,
// and where both do, the one that finds more passwords.
class Planner {
public:
    bool Feed(const char* data, std::size_t n)
    {
        bytes_ += n;
        jsonOk_ = jsonOk_ && json_.Feed(data, n);
        iniOk_ = iniOk_ && ini_.Feed(data, n);
        stopped_ = !jsonOk_ && !iniOk_;
        return !stopped_;
    }
    // `fileSize` counts when reading stopped before the end.
    RedactionPlan Finish(uint64_t fileSize)
    {
        jsonOk_ = jsonOk_ && json_.Finish();
        iniOk_ = iniOk_ && ini_.Finish();
        RedactionPlan plan;
        if (jsonOk_ && (!iniOk_ || json_.Passwords() >= ini_.Passwords()))
            plan = {RedactionPlan::Form::Json, json_.Size(), json_.Passwords()};
        else if (iniOk_)
            plan = {RedactionPlan::Form::Ini, ini_.Size(), ini_.Passwords()};
        else
            plan = {RedactionPlan::Form::AsIs, stopped_ ? fileSize : bytes_, 0};
        return plan;
    }

private:
    JsonScanner json_{nullptr};
    IniScanner ini_{nullptr};
    bool jsonOk_ = true;
    bool iniOk_ = true;
    bool stopped_ = false;
    uint64_t bytes_ = 0;
};

std::unique_ptr<Scanner> ScannerFor(RedactionPlan::Form form, const CopySink* sink)
{
    if (form == RedactionPlan::Form::Json)
        return std::make_unique<JsonScanner>(sink);
    return std::make_unique<IniScanner>(sink);
}

}  // namespace

bool PlanRedaction(int fd, uint64_t fileSize, RedactionPlan& plan, std::string& why)
{
    Planner planner;
    if (!ReadByOffset(fd, [&](const char* data, std::size_t n) { return planner.Feed(data, n); }, why))
        return false;
    plan = planner.Finish(fileSize);
    return true;
}

CopyOutcome WriteRedacted(int fd, const RedactionPlan& plan, const CopySink& sink, std::string& why)
{
    // Never more than the entry was announced with, whatever the file became.
    uint64_t left = plan.size;
    bool refused = false;
    bool over = false;
    const CopySink capped = [&](const char* data, std::size_t n) {
        const std::size_t now = n <= left ? n : static_cast<std::size_t>(left);
        over = over || now < n;
        left -= now;
        refused = refused || (now > 0 && !sink(data, now));
        return !refused;
    };
    std::unique_ptr<Scanner> scanner;
    if (plan.form != RedactionPlan::Form::AsIs)
        scanner = ScannerFor(plan.form, &capped);
    bool read = true;
    const bool readable = ReadByOffset(fd,
                                       [&](const char* data, std::size_t n) {
                                           read = scanner ? scanner->Feed(data, n) : capped(data, n);
                                           return read && !refused && !over;
                                       },
                                       why);
    if (refused)
        return CopyOutcome::SinkFailed;
    if (!readable)
        return CopyOutcome::FileFailed;
    if (!read || (scanner && !scanner->Finish()) || over || left != 0) {
        why = "it changed while it was packed";
        return CopyOutcome::FileFailed;
    }
    return CopyOutcome::Copied;
}

RedactionPlan PlanRedaction(const std::string& text)
{
    Planner planner;
    planner.Feed(text.data(), text.size());
    return planner.Finish(text.size());
}

std::string RedactedCopy(const std::string& text, const RedactionPlan& plan)
{
    if (plan.form == RedactionPlan::Form::AsIs)
        return text;
    std::string copy;
    copy.reserve(plan.size);
    const CopySink sink = [&](const char* data, std::size_t n) {
        copy.append(data, n);
        return true;
    };
    const std::unique_ptr<Scanner> scanner = ScannerFor(plan.form, &sink);
    scanner->Feed(text.data(), text.size());
    scanner->Finish();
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
    if (plan.form == RedactionPlan::Form::AsIs)
        throw std::runtime_error("Failed to parse config file " + path + ": neither an INI nor a JSON document");
    return RedactedCopy(text, plan);
}

}  // namespace Korvat::Diagnose
