#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/ILFunction.h"
#include "Libraries/sequencer_compiler/SeqCompiler.h"
#include "Libraries/ProjectUtils/XException.h"
#include "support/CodeOf.h"

class RecordObject;

// A small text form of IL programs for the golden fixtures. One command per
// line, '#' starts a comment; "@name" is an IL parameter, a number is a device
// address or value (decimal or 0x...). Commands:
//   write A|@p V            writelabel A|@p NAME      writebit A|@p MASK VALUE
//   writelow A VAR          writehigh A VAR           copy A|@p A|@p
//   read A @p               add @p N                  wait N
//   waittime N ms|us|ns CLOCK                         waitsig MASK COUNT
//   nop N                   stop                      label NAME
//   comment TEXT            jump NAME                 call NAME | calltag NAME
//   if @p OP V   (OP: > < == != &, append "inv" to invert)
//   else  endif  while @p OP V  endwhile  break
//   trace NAME [P=reg:A | P=@p | P=label:NAME | P=V]...
//   seterror CODE [stop]    breakable                 balstart  balend
//   labelset NAME V         labeladd NAME V           record SIZE
//   repeat N ... endrepeat
//   func NAME ... endfunc   (a called function; its tag is NAME)
//   chip                    (starts the next chip's program)
class IlScript {
public:
    // Parses the script; throws std::runtime_error on a malformed line.
    explicit IlScript(const std::string& text);
    ~IlScript();

    // Takes the program of one chip (each can be taken once).
    PILFunc TakeProgram(std::size_t chip = 0);
    std::size_t ChipCount() const { return programs_.size(); }

private:
    struct Block;
    void Parse(const std::string& text);

    std::vector<PILFunc> programs_;
    std::map<std::string, ILFunction*> functions_;
    std::vector<PILFunc> unusedFunctions_;
    std::vector<std::unique_ptr<ILParamShort>> params_;
    std::vector<std::unique_ptr<RecordObject>> records_;
};

// One line per instruction of a page's code words (four words each): its
// index and its value in hexadecimal.
std::string InstructionLines(const std::vector<uint16_t>& codeWords);

// The compile's meaning as text: every page's instruction words and listing.
std::string DumpCompile(SeqCompiler& compiler, const std::vector<CompilerOutput>& outputs,
                        const std::string& scratchFolder);

using TestSupport::CodeOf;

// Script of segments of n NOPs separated by breakable positions.
std::string Segments(std::initializer_list<int> sizes);
