/*
 * Parses the golden fixtures' small IL script language into ILFunction objects. Parse drops '#'
 * comments and blank lines, then builds every func...endfunc block into a named function. It
 * splits the remaining lines at "chip" into per-chip programs. A recursive run lambda turns each
 * command word into one ILFunction builder call. Parameters are created once per name and kept in
 * params_, and record objects are kept in records_, so the IlScript owns what the IL refers to.
 * InstructionLines, DumpCompile and Segments are helpers for the golden output and for building
 * scripts.
 */
#include "golden_il/IlScript.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/sequencer_compiler/TraceMetadata.h"
#include "support/TempDir.h"

namespace {
std::vector<std::string> Words(const std::string& line)
{
    // Splits on whitespace; a blank line gives no words, and Parse uses that to drop such lines.
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

uint32_t Num(const std::string& text)
{
    std::size_t used = 0;
    // Base 0 accepts decimal, "0x" hex and leading-zero octal, so "010" is 8. stoul itself throws
    // on text that is not a number, and the used check rejects trailing text such as "12ms".
    const unsigned long v = std::stoul(text, &used, 0);
    if (used != text.size())
        throw std::runtime_error("not a number: " + text);
    return static_cast<uint32_t>(v);
}

bool IsParam(const std::string& w) { return !w.empty() && w[0] == '@'; }
}  // namespace

struct IlScript::Block {
    std::vector<std::string> lines;
};

IlScript::IlScript(const std::string& text) { Parse(text); }

IlScript::~IlScript()
{
    // The uncalled functions are released in the destructor body, before any member is destroyed.
    for (PILFunc& f : unusedFunctions_)
        f.reset();
}

// at() throws std::out_of_range for a chip index at or past ChipCount().
PILFunc IlScript::TakeProgram(std::size_t chip) { return programs_.at(chip); }

void IlScript::Parse(const std::string& text)
{
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            // Everything from the first '#' is dropped, so '#' cannot appear inside a word, not
            // even in a comment text.
            const auto hash = line.find('#');
            if (hash != std::string::npos)
                line.erase(hash);
            // Only lines with at least one word are kept, and the w[0] and Words(...)[0] reads
            // below rely on that.
            if (!Words(line).empty())
                lines.push_back(line);
        }
    }

    std::map<std::string, ILFunction*> pending;  // defined, not yet called
    std::set<std::string> called;

    // Looks up the name without its '@' by a linear search and creates the parameter on first use,
    // so every "@x" in the script refers to the same ILParamShort.
    auto param = [this](const std::string& w) -> ILParamShort& {
        const std::string name = w.substr(1);
        for (auto& p : params_)
            if (p->name == name)
                return *p;
        params_.push_back(std::make_unique<ILParamShort>(name, "script", 0));
        return *params_.back();
    };

    // Held in a std::function so that run can call itself for nested repeat blocks.
    std::function<void(const std::vector<std::string>&, std::size_t, std::size_t, ILFunction&)> run;
    run = [&](const std::vector<std::string>& ls, std::size_t from, std::size_t to, ILFunction& f) {
        for (std::size_t i = from; i < to; ++i) {
            const std::vector<std::string> w = Words(ls[i]);
            const std::string& op = w[0];
            auto need = [&](std::size_t n) {
                if (w.size() < n)
                    throw std::runtime_error("too few words: " + ls[i]);
            };
            if (op == "repeat") {
                need(2);
                // Counts nesting to find the matching endrepeat. In "repeat 2 / repeat 3 / nop 1 /
                // endrepeat / endrepeat", depth reaches 0 at the second endrepeat, so the outer
                // body runs twice and the inner nop three times each, six nops in all. Afterwards
                // i = j skips the body.
                std::size_t depth = 1, j = i + 1;
                for (; j < to; ++j) {
                    const std::string o = Words(ls[j])[0];
                    if (o == "repeat")
                        ++depth;
                    if (o == "endrepeat" && --depth == 0)
                        break;
                }
                // The search stays inside the current range, so a repeat cannot close beyond its
                // function body or chip program.
                if (j == to)
                    throw std::runtime_error("repeat without endrepeat");
                // "repeat 0" emits nothing.
                for (uint32_t n = Num(w[1]); n > 0; --n)
                    run(ls, i + 1, j, f);
                i = j;
            } else if (op == "write") {
                need(3);
                // The parameter form and the address form pick different Write overloads; the
                // value is always a number.
                if (IsParam(w[1]))
                    f.Write(param(w[1]), static_cast<int32_t>(Num(w[2])));
                else
                    f.Write(Num(w[1]), static_cast<int32_t>(Num(w[2])));
            } else if (op == "writelabel") {
                need(3);
                if (IsParam(w[1]))
                    f.Write(param(w[1]), w[2]);
                else
                    f.Write(static_cast<int32_t>(Num(w[1])), w[2]);
            } else if (op == "writebit") {
                need(4);
                if (IsParam(w[1]))
                    f.WriteBit(param(w[1]), Num(w[2]), Num(w[3]));
                else
                    f.WriteBit(Num(w[1]), Num(w[2]), Num(w[3]));
            } else if (op == "writelow" || op == "writehigh") {
                need(3);
                ILVariable var{w[2], 0};
                if (op == "writelow")
                    f.WriteLow(static_cast<int32_t>(Num(w[1])), var);
                else
                    f.WriteHigh(static_cast<int32_t>(Num(w[1])), var);
            } else if (op == "copy") {
                need(3);
                // Four cases: param to param, an address from a param, an ILCopy appended directly
                // with the destination param's name and the source address, or address to address.
                if (IsParam(w[1]) && IsParam(w[2]))
                    f.Write(param(w[1]), param(w[2]));
                else if (IsParam(w[2]))
                    f.Write(static_cast<int32_t>(Num(w[1])), param(w[2]));
                else if (IsParam(w[1]))
                    f.Append(new ILCopy(param(w[1]).name, static_cast<int32_t>(Num(w[2]))));
                else
                    f.Copy(static_cast<int32_t>(Num(w[1])), static_cast<int32_t>(Num(w[2])));
            } else if (op == "read") {
                need(3);
                f.Read(static_cast<int32_t>(Num(w[1])), param(w[2]));
            } else if (op == "add") {
                need(3);
                f.Increment(param(w[1]), Num(w[2]));
            } else if (op == "wait") {
                need(2);
                f.Wait(Num(w[1]));
            } else if (op == "waittime") {
                need(4);
                // Any unit word other than "ms" or "us" is taken as nanoseconds.
                const Korvat::Utils::TimeUnit unit = w[2] == "ms" ? Korvat::Utils::MiliSec
                                                     : w[2] == "us" ? Korvat::Utils::MicroSec
                                                                    : Korvat::Utils::NanoSec;
                f.Wait(Num(w[1]), unit, Num(w[3]));
            } else if (op == "waitsig") {
                need(3);
                f.Wait(static_cast<ILWaitSignal_E>(Num(w[1])), Num(w[2]));
            } else if (op == "nop") {
                need(2);
                f.Append(new ILNoOpreand(Num(w[1])));
            } else if (op == "stop") {
                f.Stop();
            } else if (op == "label") {
                need(2);
                f.Label(w[1]);
            } else if (op == "comment") {
                need(2);
                f.Comment(w[1]);
            } else if (op == "jump") {
                need(2);
                f.Jump(w[1]);
            } else if (op == "call") {
                need(2);
                // A func body sees only functions defined above it, because those are built in
                // order. Chip programs run after every func exists, so they may call any of them.
                auto it = functions_.find(w[1]);
                if (it == functions_.end())
                    throw std::runtime_error("unknown function " + w[1]);
                f.Call(it->second);
                // Names recorded here are kept out of unusedFunctions_ at the end of Parse.
                called.insert(w[1]);
            } else if (op == "calltag") {
                need(2);
                f.Call(w[1]);
            } else if (op == "if" || op == "while") {
                need(4);
                ILParamShort& p = param(w[1]);
                const uint16_t v = static_cast<uint16_t>(Num(w[3]));
                // ILParamShort's operators build the condition, for example "if @x & 0x4 inv". An
                // unknown operator word leaves nullptr, and that throws.
                ILCondition* c = w[2] == ">"    ? p > v
                                 : w[2] == "<"  ? p < v
                                 : w[2] == "==" ? p == v
                                 : w[2] == "!=" ? p != v
                                 : w[2] == "&"  ? p & v
                                                : nullptr;
                if (c == nullptr)
                    throw std::runtime_error("bad operator " + w[2]);
                // Only an exact fifth word "inv" inverts the condition; any other extra word is
                // ignored.
                if (w.size() > 4 && w[4] == "inv")
                    c->inverted = true;
                if (op == "if")
                    f.If(c);
                else
                    f.While(c);
            } else if (op == "else") {
                f.Else();
            } else if (op == "endif") {
                f.EndIf();
            } else if (op == "endwhile") {
                f.EndWhile(false);
            } else if (op == "break") {
                // "endwhile" and "break" both call EndWhile and differ only in the flag passed.
                f.EndWhile(true);
            } else if (op == "trace") {
                need(2);
                auto meta = std::make_shared<TraceMetadata>(w[1]);
                // Each extra word is name=value, and the value's form picks the SetParam call:
                // "reg:0x10", "label:NAME", "@p" or a number. A word without '=' gives npos, and
                // npos + 1 wraps to 0, so the whole word serves as both name and value.
                for (std::size_t k = 2; k < w.size(); ++k) {
                    const auto eq = w[k].find('=');
                    const std::string name = w[k].substr(0, eq);
                    const std::string v = w[k].substr(eq + 1);
                    if (v.rfind("reg:", 0) == 0)
                        meta->SetRegisterParam(name, static_cast<uint16_t>(Num(v.substr(4))));
                    else if (v.rfind("label:", 0) == 0)
                        meta->SetParam(name, v.substr(6));
                    else if (IsParam(v))
                        meta->SetParam(name, static_cast<IILParam&>(param(v)));
                    else
                        meta->SetParam(name, static_cast<unsigned>(Num(v)));
                }
                f.ILTrace(meta);
            } else if (op == "seterror") {
                need(2);
                // Only a second word of exactly "stop" sets the stop flag.
                f.SetError(Num(w[1]), w.size() > 2 && w[2] == "stop");
            } else if (op == "breakable") {
                f.SetBreakablePosition();
            } else if (op == "balstart") {
                f.StartBalanceSection();
            } else if (op == "balend") {
                // The script always ends a balance section with id 0.
                f.EndBalanacingSection(0);
            } else if (op == "labelset") {
                need(3);
                f.LabelSet(w[1], Num(w[2]));
            } else if (op == "labeladd") {
                need(3);
                f.LabelAdd(w[1], Num(w[2]));
            } else if (op == "record") {
                need(2);
                // The position n and 1000.0 + n make each record's sweep index distinct. records_
                // keeps the records alive for as long as the IL refers to them.
                const int n = static_cast<int>(records_.size());
                records_.push_back(std::make_unique<RecordObject>(new RecBlockSweepIndex(n, 1000.0 + n, 0)));
                f.SetRecordingParam(*records_.back(), static_cast<int32_t>(Num(w[1])));
            } else if (op == "nullrecord") {
                f.Append(new ILRecordObject(nullptr, 0));
            } else if (op == "rawkind") {
                need(2);
                // A local command class whose kind number comes from the script, so a fixture can
                // produce a kind that the printer has no case for; its Dump returns empty text.
                struct Raw : IILCmd {
                    explicit Raw(uint32_t k) : IILCmd(k) {}
                    std::string Dump(SeqLabelTable&) override { return {}; }
                };
                f.Append(new Raw(Num(w[1])));
            } else {
                throw std::runtime_error("unknown command: " + ls[i]);
            }
        }
    };

    // Split into function definitions and chip programs; functions are built
    // first, so programs may call them wherever they are defined.
    std::vector<std::vector<std::string>> chips(1);
    // chips starts with one entry, so lines before any "chip" form program 0. "nop 1 / chip / nop
    // 2" gives two programs.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> w = Words(lines[i]);
        if (w[0] == "func") {
            std::size_t j = i + 1;
            // The first endfunc after the func line closes the definition.
            while (j < lines.size() && Words(lines[j])[0] != "endfunc")
                ++j;
            if (j == lines.size())
                throw std::runtime_error("func without endfunc");
            // w.at(1) throws std::out_of_range for a func line with no name. The function is
            // created raw and is owned either through a call or through unusedFunctions_.
            auto* fn = new ILFunction(__FILE__, w.at(1), __LINE__, "ANY");
            functions_[w[1]] = fn;
            pending[w[1]] = fn;
            run(lines, i + 1, j, *fn);
            i = j;
        } else if (w[0] == "chip") {
            chips.emplace_back();
        } else {
            chips.back().push_back(lines[i]);
        }
    }
    for (const auto& chipLines : chips) {
        programs_.emplace_back(new ILFunction(__FILE__, "script", __LINE__, "ANY"));
        // Each chip's lines are built into a fresh program only after every function exists.
        run(chipLines, 0, chipLines.size(), *programs_.back());
    }
    // Functions never called are not owned by any compile.
    for (auto& [name, fn] : pending)
        if (called.count(name) == 0)
            unusedFunctions_.emplace_back(fn);
}

std::string InstructionLines(const std::vector<uint16_t>& codeWords)
{
    std::string out;
    // Four words make one instruction, with the first word lowest, and any leftover words short of
    // four are dropped. {0x1111, 0x2222, 0x3333, 0x0044} prints "0000 44333322221111".
    for (std::size_t i = 0; i + 3 < codeWords.size(); i += 4) {
        char line[64];
        const unsigned long long word = static_cast<unsigned long long>(codeWords[i]) |
                                        (static_cast<unsigned long long>(codeWords[i + 1]) << 16) |
                                        (static_cast<unsigned long long>(codeWords[i + 2]) << 32) |
                                        (static_cast<unsigned long long>(codeWords[i + 3]) << 48);
        std::snprintf(line, sizeof line, "%04zx %012llx\n", i / 4, word);
        out += line;
    }
    return out;
}

std::string DumpCompile(SeqCompiler& compiler, const std::vector<CompilerOutput>& outputs,
                        const std::string& scratchFolder)
{
    std::ostringstream out;
    out << "pages " << outputs.size() << "\n";
    // Writes the listing files first, so that each page's "page_P<n>.txt" can then be read, with n
    // counting from 1.
    compiler.GenerateListFile("page", scratchFolder);
    for (std::size_t p = 0; p < outputs.size(); ++p) {
        const CompilerOutput& o = outputs[p];
        // The instruction count divides the word count by four, as InstructionLines does.
        out << "== page " << p + 1 << ": " << o.codeWords.size() / 4 << " instructions, " << o.records.size()
            << " records\n";
        out << InstructionLines(o.codeWords);
        out << "-- listing\n"
            << TestSupport::ReadFile(scratchFolder + "/page_P" + std::to_string(p + 1) + ".txt");
    }
    return out.str();
}

std::string Segments(std::initializer_list<int> sizes)
{
    std::string s;
    bool first = true;
    // "breakable" goes only between segments: {3, 5} gives "nop 3", "breakable", "nop 5".
    for (int n : sizes) {
        if (!first)
            s += "breakable\n";
        first = false;
        s += "nop " + std::to_string(n) + "\n";
    }
    return s;
}
