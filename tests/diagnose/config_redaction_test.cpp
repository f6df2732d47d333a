// The copies of settings files that go into the diagnostic archive: every
// value under a "password" key below a "DevMode" key is replaced, however the
// file holds it; the rest of the text stays as it was.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <random>
#include <sstream>

#include "ConfigRedaction.h"
#include "Libraries/Infra/PropertyTree.h"
#include "support/TempDir.h"

using Korvat::Diagnose::PlanRedaction;
using Korvat::Diagnose::RedactedCopy;
using Korvat::Diagnose::RedactionPlan;
using TestSupport::TempDir;
using TestSupport::WriteFile;

namespace {

using Form = RedactionPlan::Form;

// One table row: `in` is a file's text, `want` is its expected copy, and `form` is the reading
// PlanRedaction must choose. Where `form` is AsIs, as for text that is neither INI nor whole JSON,
// `want` equals `in`.
struct Case {
    const char* name;
    std::string in;
    std::string want;
    Form form;
};

// Built once in a function-local static, so every test below walks the same rows in the same
// order.
const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"json", R"({"DevMode":{"password":"P4ss"}})", R"({"DevMode":{"password":"<redacted>"}})", Form::Json},
        {"json object value", R"({"DevMode":{"password":{"v":"P4ss"}}, "k": 1})",
         R"({"DevMode":{"password":"<redacted>"}, "k": 1})", Form::Json},
        {"json array value", R"({"DevMode":{"password":["P4ss", {"x": "]}P4ss"}]}})",
         R"({"DevMode":{"password":"<redacted>"}})", Form::Json},
        {"json number", "{\"DevMode\":{\"password\":12345,\n\"enable\":1}}",
         "{\"DevMode\":{\"password\":\"<redacted>\",\n\"enable\":1}}", Form::Json},
        {"json quotes and brackets inside", R"({"DevMode": {"password": "a\"}{P4ss", "x": "y"}})",
         R"({"DevMode": {"password": "<redacted>", "x": "y"}})", Form::Json},
        {"second DevMode object", R"({"DevMode":{"password":"a"},"DevMode":{"enable":"1","password":"P4ss"}})",
         R"({"DevMode":{"password":"<redacted>"},"DevMode":{"enable":"1","password":"<redacted>"}})", Form::Json},
        {"nested copy", R"({"A":{"DevMode":{"old":{"password":"P4ss"}}}})",
         R"({"A":{"DevMode":{"old":{"password":"<redacted>"}}}})", Form::Json},
        {"array copy", R"({"DevMode":[{"password":"P4ss"},{"p":"keep"}]})",
         R"({"DevMode":[{"password":"<redacted>"},{"p":"keep"}]})", Form::Json},
        {"dotted keys", R"({"DevMode.password":"P4ss","DevMode":{"x.password":"P4ss"},"a.DevMode. password":true})",
         R"({"DevMode.password":"<redacted>","DevMode":{"x.password":"<redacted>"},"a.DevMode. password":"<redacted>"})",
         Form::Json},
        {"escaped key", R"({"Dev\u004dode":{"pass\u0077ord":"P4ss","pass\nword":"keep"}})",
         R"({"Dev\u004dode":{"pass\u0077ord":"<redacted>","pass\nword":"keep"}})", Form::Json},
        {"comment lines", "// the sensor\n# and more\n{\"DevMode\": {/* old */ \"password\": \"P4ss\"}, }\n",
         "// the sensor\n# and more\n{\"DevMode\": {/* old */ \"password\": \"<redacted>\"}, }\n", Form::Json},
        {"comment inside the value", "{\"DevMode\":{\"password\":[1, // P4ss\n 2]}}",
         "{\"DevMode\":{\"password\":\"<redacted>\"}}", Form::Json},
        {"bare words", "{DevMode: {password: P4ss}}", "{DevMode: {password: \"<redacted>\"}}", Form::Json},
        {"json byte-order mark", "\xEF\xBB\xBF{\"DevMode\":{\"password\":\"P4ss\"}}",
         "\xEF\xBB\xBF{\"DevMode\":{\"password\":\"<redacted>\"}}", Form::Json},
        {"password elsewhere stays", R"({"password":"keep","Dev":{"password":"keep"},"DevMode":{"passwords":"keep"}})",
         R"({"password":"keep","Dev":{"password":"keep"},"DevMode":{"passwords":"keep"}})", Form::Json},
        {"ini", "[Setting]\npath=/opt/s\n[DevMode]\npassword = P4ss w0rd \r\nenable=1\n",
         "[Setting]\npath=/opt/s\n[DevMode]\npassword = <redacted>\r\nenable=1\n", Form::Ini},
        {"ini repeated section and key", "[DevMode]\npassword=a\n[X]\nk=v\n[ DevMode ]\n  password=P4ss\npassword=b",
         "[DevMode]\npassword=<redacted>\n[X]\nk=v\n[ DevMode ]\n  password=<redacted>\npassword=<redacted>", Form::Ini},
        {"ini dotted", "DevMode.password=P4ss\n[A]\nDevMode.password=P4ss\n[DevMode.old]\npassword=P4ss\n",
         "DevMode.password=<redacted>\n[A]\nDevMode.password=<redacted>\n[DevMode.old]\npassword=<redacted>\n",
         Form::Ini},
        {"ini section under a password", "[DevMode.password]\nv=P4ss\n", "[DevMode.password]\nv=<redacted>\n",
         Form::Ini},
        {"ini empty value and comments", "; password=old\n[DevMode]\npassword=\n#x\n",
         "; password=old\n[DevMode]\npassword=<redacted>\n#x\n", Form::Ini},
        {"ini byte-order mark", "\xEF\xBB\xBF[DevMode]\npassword=P4ss", "\xEF\xBB\xBF[DevMode]\npassword=<redacted>",
         Form::Ini},
        {"a key line outside DevMode", "password=P4ss is no configuration: [not ini\n",
         "password=P4ss is no configuration: [not ini\n", Form::Ini},
        {"neither", "[DevMode]\npassword P4ss\n", "[DevMode]\npassword P4ss\n", Form::AsIs},
        {"cut json", R"({"DevMode": {"password": "P4ss)", R"({"DevMode": {"password": "P4ss)", Form::AsIs},
    };
    // Returned by reference; callers must not keep copies that they expect to change.
    return cases;
}

// The planned copy of a file read back through its descriptor.
std::string CopyThroughDescriptor(const std::string& path, RedactionPlan& plan)
{
    // Reads the file through a descriptor rather than in memory, so this path exercises the same
    // planning and writing calls that a real file goes through.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    std::string why, copy;
    // The plan is filled from the descriptor first. WriteRedacted then uses that plan on the same
    // descriptor, so the planning call must come before the writing call.
    EXPECT_TRUE(Korvat::Diagnose::PlanRedaction(fd, 0, plan, why)) << why;
    // The sink collects every piece it is handed in order, so `copy` ends up as the whole redacted
    // text however the pieces were split.
    const auto outcome = Korvat::Diagnose::WriteRedacted(
        fd, plan,
        [&](const char* data, size_t n) {
            copy.append(data, n);
            // This sink never refuses a piece, so any outcome other than Copied comes from the
            // redactor itself.
            return true;
        },
        why);
    // `why` carries the redactor's message, so a failed expectation here shows the reason.
    EXPECT_EQ(outcome, Korvat::Diagnose::CopyOutcome::Copied) << why;
    ::close(fd);
    return copy;
}

}  // namespace

// Each row is run through the in-memory planner and copier with no file involved.
TEST(ConfigRedaction, EveryPasswordUnderDevModeIsReplacedAndTheRestKept)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const RedactionPlan plan = PlanRedaction(c.in);
        EXPECT_EQ(plan.form, c.form);
        const std::string copy = RedactedCopy(c.in, plan);
        EXPECT_EQ(copy, c.want);
        // The plan states the copy's length before any byte is written; this check holds it to the
        // length actually produced.
        EXPECT_EQ(plan.size, copy.size());
    }
}

// Whatever the size of the file and wherever the reads split it, the copy
// is the same; a configuration far past a mebibyte included.
TEST(ConfigRedaction, ALargeFileIsCopiedAsItsTextWhereverItsPiecesSplit)
{
    TempDir dir;
    // Padding of 0 keeps the case's text at the start of the file. The others put it just before
    // the 65536- and 131072-byte offsets, or 3 MiB in, so those offsets fall inside or near it.
    for (const size_t padding : {size_t(0), size_t(65536 - 30), size_t(65536 - 17), size_t(65536 - 3),
                                 size_t(2 * 65536 - 25), size_t(3 << 20)}) {
        for (const Case& c : Cases()) {
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(padding));
            // JSON rows are wrapped as a member's value, so only rows whose text starts with '{'
            // can be wrapped. Rows led by a byte-order mark or by comments are skipped, as are
            // AsIs rows.
            const bool json = c.form == Form::Json && c.in[0] == '{';
            // INI rows led by a byte-order mark are skipped, since the mark would end up in the
            // middle of the padded file.
            const bool ini = c.form == Form::Ini && c.in[0] != '\xEF';
            if (!json && !ini)
                continue;
            // Padding that keeps the form: a leading member, or a leading section.
            const std::string pad = json ? "{\"pad\": \"" + std::string(padding, 'x') + "\", \"in\": "
                                         : "[Pad]\npad=" + std::string(padding, 'x') + "\n";
            // The JSON padding opens an object that only this closing brace ends; INI padding
            // needs no closing text.
            const std::string in = pad + c.in + (json ? "}" : "");
            const std::string want = pad + c.want + (json ? "}" : "");
            RedactionPlan plan;
            // WriteFile returns the path it wrote, and CopyThroughDescriptor fills `plan` as it
            // copies.
            EXPECT_EQ(CopyThroughDescriptor(WriteFile(dir.file("f"), in), plan), want);
            EXPECT_EQ(plan.form, c.form);
        }
    }
}

// Seeded random JSON trees: secrets lie only under a password below a
// DevMode, reached through nested objects, arrays, dotted and repeated keys;
// the copy holds none of them, every other value, and reads as JSON again.
TEST(ConfigRedaction, RandomTreesLoseEverySecretAndKeepEverythingElse)
{
    // The fixed seed makes every round's tree the same on each run, so a failure can be replayed
    // from the traced round number.
    const unsigned seed = 20261215;
    std::mt19937 random(seed);
    // "password" is listed twice, so it is drawn twice as often as each other key.
    const char* const keys[] = {"DevMode", "password", "a", "DevMode.password", "b.DevMode", "password"};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        std::vector<std::string> kept, secrets;
        int counter = 0;
        // Writes a value at the given depth; `devMode` and `secret` tell
        // what lies above it.
        std::function<void(std::ostream&, int, bool, bool)> value = [&](std::ostream& out, int depth, bool devMode,
                                                                       bool secret) {
            // Past depth 5 only string leaves are written, which ends the recursion. Above that
            // depth, kinds 2 and 3 both give objects, so half the values are objects.
            const int kind = depth > 5 ? 0 : static_cast<int>(random() % 4);
            if (kind == 0) {
                // Each token is unique and ends in 'x', so one token is never a substring of
                // another: "K1x" does not occur inside "K12x".
                const std::string token = (secret ? "S" : "K") + std::to_string(counter++) + "x";
                (secret ? secrets : kept).push_back(token);
                out << '"' << token << '"';
            } else if (kind == 1) {
                out << '[';
                const int elements = static_cast<int>(random() % 3);
                for (int n = 0; n < elements; ++n)
                    value(out << (n ? "," : ""), depth + 1, devMode, secret);
                out << ']';
            } else {
                out << '{';
                const int members = static_cast<int>(random() % 4);
                for (int n = 0; n < members; ++n) {
                    const std::string key = keys[random() % std::size(keys)];
                    bool d = devMode, s = secret;
                    // The key is split at its dots, and each part is judged after the parts before
                    // it. For "DevMode.password" under any parent, `d` is set at the first part,
                    // so `s` is set at the second. For "b.DevMode", only `d` is set.
                    for (size_t at = 0; at <= key.size();) {
                        size_t end = key.find('.', at);
                        end = end == std::string::npos ? key.size() : end;
                        const std::string part = key.substr(at, end - at);
                        // A password counts only once DevMode lies above it or earlier in the same
                        // key. After that, everything below it stays secret.
                        s = s || (d && part == "password");
                        d = d || part == "DevMode";
                        at = end + 1;
                    }
                    out << (n ? "," : "") << '"' << key << "\":";
                    value(out, depth + 1, d, s);
                }
                out << '}';
            }
        };
        std::ostringstream text;
        text << '{';
        // The top-level DevMode member starts its subtree with devMode true and secret false, so
        // only a password somewhere below it makes values secret.
        value(text << "\"DevMode\":", 1, true, false);
        text << ",\"x\":";
        // The sibling "x" has no DevMode above it, so its passwords, if any, hold kept tokens.
        value(text, 1, false, false);
        text << '}';
        const std::string in = text.str();
        const std::string copy = RedactedCopy(in, PlanRedaction(in));
        for (const std::string& s : secrets)
            EXPECT_THAT(copy, testing::Not(testing::HasSubstr(s))) << in;
        boost::property_tree::ptree tree;
        std::istringstream reread(copy);
        // The redacted copy must still parse as JSON with Boost's reader; replacing whole values
        // must not break the document's structure.
        EXPECT_NO_THROW(boost::property_tree::read_json(reread, tree)) << copy;
        for (const std::string& k : kept)
            EXPECT_THAT(copy, testing::HasSubstr(k)) << in;
    }
}

namespace {

// Files that read as INI and as JSON at once, or that the library reads
// otherwise than a plain reading would; each secret is the value of a
// password below DevMode in at least one reading. `want` is the copy.
struct Tricky {
    // Each row lists every secret under any reading, and `want` is the one copy expected whichever
    // reading is used.
    const char* name;
    std::string in;
    std::vector<std::string> secrets;
    std::string want;
    Form form;  // the library's reading where it has one
};

// Built once, like Cases(). Each `form` here is the reading that the library's own file-type
// checks are expected to report.
const std::vector<Tricky>& TrickyFiles()
{
    static const std::vector<Tricky> files = {
        {"ini lines in a block comment, then a json object",
         "/*=\n[DevMode]\npassword=Sec-1\nend=*/\n{\"DevMode\": {\"password\": \"Sec=2\"}}\n",
         {"Sec-1", "Sec=2"},
         "/*=\n[DevMode]\npassword=<redacted>\nend=*/\n{\"DevMode\": {\"password\": \"<redacted>\"}}\n",
         Form::Ini},
        {"more passwords in the json",
         "/*=\n[DevMode]\npassword=Sec-3\nend=*/\n{\"DevMode\": {\"password\": \"Sec=4\"}, \"X\": {\"DevMode\": "
         "{\"password\": \"Sec-5\"}}}\n",
         {"Sec-3", "Sec=4", "Sec-5"},
         "/*=\n[DevMode]\npassword=<redacted>\nend=*/\n{\"DevMode\": {\"password\": \"<redacted>\"}, \"X\": "
         "{\"DevMode\": {\"password\": \"<redacted>\"}}}\n",
         Form::Ini},
        {"more passwords in the ini",
         "/*=\n[DevMode]\npassword=Sec-6\nDevMode.password=Sec-7\nend=*/\n{\"DevMode\": {\"password\": \"Sec=8\"}}\n",
         {"Sec-6", "Sec-7", "Sec=8"},
         "/*=\n[DevMode]\npassword=<redacted>\nDevMode.password=<redacted>\nend=*/\n{\"DevMode\": {\"password\": "
         "\"<redacted>\"}}\n",
         Form::Ini},
        {"ini the library refuses, around json",
         "/*=\n[DevMode]\npassword=Sec-9\n[DevMode]\npassword=Sec-10\nend=*/\n{\"a=\": {\"DevMode\": {\"password\": "
         "\"Sec-11\"}}}\n",
         {"Sec-9", "Sec-10", "Sec-11"},
         "/*=\n[DevMode]\npassword=<redacted>\n[DevMode]\npassword=<redacted>\nend=*/\n{\"a=\": {\"DevMode\": "
         "{\"password\": \"<redacted>\"}}}\n",
         Form::Json},
        {"json that reads as one ini line", "{\"DevMode\": {\"password\": \"Sec=12\"}}\n", {"Sec=12"},
         "{\"DevMode\": {\"password\": \"<redacted>\"}}\n", Form::Ini},
        {"ini lines inside a json string",
         "{\"a=\": \"\n[DevMode]\npassword=Sec-13\n=\", \"DevMode\": {\"password\": \"Sec-14\"}}\n",
         {"Sec-13", "Sec-14"},
         "{\"a=\": \"\n[DevMode]\npassword=<redacted>\n=\", \"DevMode\": {\"password\": \"<redacted>\"}}\n",
         Form::Json},
        {"duplicated ini key", "[DevMode]\npassword=Sec-15\npassword=Sec-16\n", {"Sec-15", "Sec-16"},
         "[DevMode]\npassword=<redacted>\npassword=<redacted>\n", Form::Ini},
        {"duplicated json key", "{\"DevMode\":{\"password\":\"Sec-17\"},\"DevMode\":{\"password\":\"Sec-18\"}}",
         {"Sec-17", "Sec-18"}, "{\"DevMode\":{\"password\":\"<redacted>\"},\"DevMode\":{\"password\":\"<redacted>\"}}",
         Form::Json},
        {"sections with blanks and trailing text",
         "[Setting]\npath=/x\n[ DevMode ] old\n  password  =  Sec-19  \n[Log]\nenable=1\n", {"Sec-19"},
         "[Setting]\npath=/x\n[ DevMode ] old\n  password  =  <redacted>\n[Log]\nenable=1\n", Form::Ini},
        {"an empty section given again", "[DevMode]\n[DevMode]\npassword=Sec-20\n", {"Sec-20"},
         "[DevMode]\n[DevMode]\npassword=<redacted>\n", Form::Ini},
        {"comments", "; [DevMode]\n# password=keep-1\n[DevMode]\n;password=keep-2\npassword=Sec-21 # note\n",
         {"Sec-21"}, "; [DevMode]\n# password=keep-1\n[DevMode]\n;password=keep-2\npassword=<redacted>\n", Form::Ini},
        {"dotted keys and sections", "DevMode.password=Sec-22\n[DevMode.password]\nx=Sec-23\n", {"Sec-22", "Sec-23"},
         "DevMode.password=<redacted>\n[DevMode.password]\nx=<redacted>\n", Form::Ini},
    };
    return files;
}

// Turns each LF into CRLF and leaves lone CRs alone. "a\nb" becomes "a\r\nb".
std::string WithCrlf(const std::string& text)
{
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

}  // namespace

// Whatever reading the library or the redactor makes of a file, none of its
// passwords reaches the copy; the copy is planned in the library's reading.
// Each file is tried as it is, with CRLF line ends, behind a byte-order mark,
// and behind a first line that both readings skip, long enough that the
// reads' pieces split the rest at several places.
TEST(ConfigRedaction, NoReadingOfATrickyFileKeepsItsPasswords)
{
    TempDir dir;
    for (const Tricky& t : TrickyFiles()) {
        for (const bool crlf : {false, true}) {
            // The leads are no lead at all, a UTF-8 byte-order mark, and a comment line that both
            // readings skip.
            std::vector<std::string> leads = {std::string(), std::string("\xEF\xBB\xBF")};
            for (const size_t into : {5, 20, 40, 60})
                leads.push_back("// pad=" + std::string(65536 - 8 - into, 'x') + "\n");
            for (const std::string& lead : leads) {
                SCOPED_TRACE(std::string(t.name) + (crlf ? ", CRLF" : "") + ", lead of " +
                             std::to_string(lead.size()));
                const std::string in = lead + (crlf ? WithCrlf(t.in) : t.in);
                const std::string want = lead + (crlf ? WithCrlf(t.want) : t.want);
                // The same path is rewritten for every variant, so each iteration reads only the
                // file it just wrote.
                const std::string path = WriteFile(dir.file("tricky"), in);

                // The form is the library's own choice where it reads the file.
                const bool libraryIni = Korvat::Infra::PropertyTree::IsIniFile(path);
                if (libraryIni || Korvat::Infra::PropertyTree::IsJsonFile(path)) {
                    EXPECT_EQ(t.form, libraryIni ? Form::Ini : Form::Json);
                }
                Korvat::Infra::PropertyTree tree;
                try {
                    // A file the library refuses throws here. The exception is swallowed so that
                    // the redactor checks below still run on it.
                    tree.Parse(path);
                } catch (const std::exception&) {
                }
                const std::string libraryPassword = tree.GetValue("DevMode.password", "");
                if (!libraryPassword.empty()) {
                    // The library's value is cut at its first space before comparing, so a read
                    // value that carries trailing text, such as " # note", is compared by its
                    // first word against the listed secrets.
                    EXPECT_THAT(t.secrets, testing::Contains(libraryPassword.substr(0, libraryPassword.find(' '))));
                }

                const RedactionPlan inMemory = PlanRedaction(in);
                RedactionPlan plan;
                const std::string copy = CopyThroughDescriptor(path, plan);
                // The in-memory plan and the descriptor plan must agree in form and in size, so
                // neither way of reading the file may choose another reading.
                for (const RedactionPlan& p : {inMemory, plan}) {
                    EXPECT_EQ(p.form, t.form);
                    EXPECT_EQ(p.size, want.size());
                }
                // Both the descriptor copy and the in-memory copy must lack every secret and match
                // `want` byte for byte.
                for (const std::string& c : {copy, RedactedCopy(in, inMemory)}) {
                    for (const std::string& secret : t.secrets)
                        EXPECT_THAT(c, testing::Not(testing::HasSubstr(secret)));
                    EXPECT_EQ(c, want);
                }
            }
        }
    }
}
