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
#include "support/TempDir.h"

using Korvat::Diagnose::PlanRedaction;
using Korvat::Diagnose::RedactedCopy;
using Korvat::Diagnose::RedactionPlan;
using TestSupport::TempDir;
using TestSupport::WriteFile;

namespace {

using Form = RedactionPlan::Form;

struct Case {
    const char* name;
    std::string in;
    std::string want;
    Form form;
};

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
    return cases;
}

// The planned copy of a file read back through its descriptor.
std::string CopyThroughDescriptor(const std::string& path, RedactionPlan& plan)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    std::string why, copy;
    EXPECT_TRUE(Korvat::Diagnose::PlanRedaction(fd, 0, plan, why)) << why;
    const auto outcome = Korvat::Diagnose::WriteRedacted(
        fd, plan,
        [&](const char* data, size_t n) {
            copy.append(data, n);
            return true;
        },
        why);
    EXPECT_EQ(outcome, Korvat::Diagnose::CopyOutcome::Copied) << why;
    ::close(fd);
    return copy;
}

}  // namespace

TEST(ConfigRedaction, EveryPasswordUnderDevModeIsReplacedAndTheRestKept)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const RedactionPlan plan = PlanRedaction(c.in);
        EXPECT_EQ(plan.form, c.form);
        const std::string copy = RedactedCopy(c.in, plan);
        EXPECT_EQ(copy, c.want);
        EXPECT_EQ(plan.size, copy.size());
    }
}

// Whatever the size of the file and wherever the reads split it, the copy
// is the same; a configuration far past a mebibyte included.
TEST(ConfigRedaction, ALargeFileIsCopiedAsItsTextWhereverItsPiecesSplit)
{
    TempDir dir;
    for (const size_t padding : {size_t(0), size_t(65536 - 30), size_t(65536 - 17), size_t(65536 - 3),
                                 size_t(2 * 65536 - 25), size_t(3 << 20)}) {
        for (const Case& c : Cases()) {
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(padding));
            const bool json = c.form == Form::Json && c.in[0] == '{';
            const bool ini = c.form == Form::Ini && c.in[0] != '\xEF';
            if (!json && !ini)
                continue;
            // Padding that keeps the form: a leading member, or a leading section.
            const std::string pad = json ? "{\"pad\": \"" + std::string(padding, 'x') + "\", \"in\": "
                                         : "[Pad]\npad=" + std::string(padding, 'x') + "\n";
            const std::string in = pad + c.in + (json ? "}" : "");
            const std::string want = pad + c.want + (json ? "}" : "");
            RedactionPlan plan;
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
    const unsigned seed = 20261215;
    std::mt19937 random(seed);
    const char* const keys[] = {"DevMode", "password", "a", "DevMode.password", "b.DevMode", "password"};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
        std::vector<std::string> kept, secrets;
        int counter = 0;
        // Writes a value at the given depth; `devMode` and `secret` tell
        // what lies above it.
        std::function<void(std::ostream&, int, bool, bool)> value = [&](std::ostream& out, int depth, bool devMode,
                                                                       bool secret) {
            const int kind = depth > 5 ? 0 : static_cast<int>(random() % 4);
            if (kind == 0) {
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
                    for (size_t at = 0; at <= key.size();) {
                        size_t end = key.find('.', at);
                        end = end == std::string::npos ? key.size() : end;
                        const std::string part = key.substr(at, end - at);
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
        value(text << "\"DevMode\":", 1, true, false);
        text << ",\"x\":";
        value(text, 1, false, false);
        text << '}';
        const std::string in = text.str();
        const std::string copy = RedactedCopy(in, PlanRedaction(in));
        for (const std::string& s : secrets)
            EXPECT_THAT(copy, testing::Not(testing::HasSubstr(s))) << in;
        boost::property_tree::ptree tree;
        std::istringstream reread(copy);
        EXPECT_NO_THROW(boost::property_tree::read_json(reread, tree)) << copy;
        for (const std::string& k : kept)
            EXPECT_THAT(copy, testing::HasSubstr(k)) << in;
    }
}
