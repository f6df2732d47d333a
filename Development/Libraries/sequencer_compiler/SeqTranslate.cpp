// Translation of each IL command kind into sequencer instructions.
#include <sstream>

#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/MemoryMap.h"
#include "Libraries/sequencer_compiler/SeqCompiler.h"
#include "Libraries/sequencer_compiler/SeqLabelGen.h"
#include "Libraries/sequencer_compiler/SeqRaise.h"
#include "Libraries/sequencer_compiler/TraceMetadata.h"

namespace {
// Errors from these SeqCompiler members carry the compiler's short source name, not this file's.
const char* const kSeqTranslateFile = "Libraries/sequencer_compiler/SeqCompiler";

// Sequencer registers the rules drive.
constexpr uint32_t kRegProgramCounter = 0x3003;
// SetDstBase copies a pointer into 0x3012 and then writes 0x3013; the trace's address-less writes
// and copies follow that set-up.
constexpr uint32_t kRegDestBase = 0x3012;
constexpr uint32_t kRegDestBaseLoad = 0x3013;
constexpr uint32_t kRegErrorCode = 0x0070;
constexpr uint32_t kRegErrorPc = 0x0071;
// Counter 1 serves two rules: ExeAdd loads it, steps it and copies it back, and the equality test
// loads it and writes its compare register.
constexpr uint32_t kRegCounter1 = 0x3090;
constexpr uint32_t kRegCounter1Step = 0x3091;
constexpr uint32_t kRegCounter1Compare = 0x3092;
// Range tests copy the parameter into 0x3098 and write the two bounds into 0x3099 and 0x309A.
constexpr uint32_t kRegLogicValue = 0x3098;
constexpr uint32_t kRegLogicUpper = 0x3099;
constexpr uint32_t kRegLogicLower = 0x309A;

// Masks given to SeqSetCondition to choose the status line that the following branch tests.
constexpr uint32_t kLineConditionLogicOut = 0x8000;
constexpr uint32_t kLineCount1Compare = 0x100000;

// Settling times, in cycles, after the steps that need them.
constexpr uint32_t kWaitDestBase = 4;
constexpr uint32_t kWaitCompare = 5;
constexpr uint32_t kWaitCounter = 6;
// Wait placed after any write into an RF1 or RF2 bank.
constexpr uint32_t kWaitRf = 51;

// Casts to the class the command's kind implies. If the object is of another class, it raises
// 0x50003 with the kind as the reason, under the name CompileCmd whichever rule called it.
template <typename T>
T* As(IILCmd* cmd)
{
    T* typed = dynamic_cast<T*>(cmd);
    if (typed == nullptr)
        SEQ_RAISE(kSeqTranslateFile, "CompileCmd", SeqErr::CmdNotSupported, cmd->cmdType);
    return typed;
}

bool IsRfBank(uint32_t address)
{
    // attr starts as BUS_NONE, so unless Find sets it to an RF bus the answer is false.
    BusTypeAttr attr = BUS_NONE;
    MemoryMap::Instance().Find(address, attr);
    return attr == BUS_RF1 || attr == BUS_RF2;
}

// Lower-case hex with no prefix or padding: 255 gives "ff". Callers prepend "0x" themselves.
std::string Hex(uint32_t v)
{
    std::ostringstream out;
    out << std::hex << v;
    return out.str();
}
}  // namespace

// Each rule appends through AddCmd to `code`, which is either a page or a function body's scratch
// buffer. Label tables, the shadow and the page's records are always the current page's, whichever
// `code` is passed.
void SeqCompiler::CompileCmd(IILCmd* cmd, CompiledCode& code)
{
    switch (cmd->cmdType) {
    case IL_NOP:
    case IL_NO_OPERAND: ExeNop(cmd, code); break;
    case IL_WRITE: ExeWrite(cmd, code); break;
    case IL_COPY: ExeCopy(cmd, code); break;
    case IL_READ: ExeRead(cmd, code); break;
    // Low and high halves of a label value: the shift selects bits 0-15 or bits 16-31.
    case IL_WRITE_LOW: ExeWriteVariable(cmd, code, 0); break;
    case IL_WRITE_HIGH: ExeWriteVariable(cmd, code, 16); break;
    case IL_LABEL: ExeGenerateLabel(cmd, code); break;
    case IL_COMMENT: ExeGenerateCommnet(cmd, code); break;
    case IL_DELAY:
    case IL_WAIT_CYCLES:
    case IL_WAIT_SIGNAL:
    case IL_WAIT_SIGNAL_COUNT: ExeWaitTime(cmd, code); break;
    case IL_WRITE_BIT: ExeWriteBit(cmd, code); break;
    case IL_ADD: ExeAdd(cmd, code); break;
    case IL_COND_GREATER:
    case IL_COND_LESS:
    case IL_COND_EQUAL:
    case IL_COND_NOT_EQUAL:
    case IL_COND_AND:
    // Every condition kind goes through ExeCondition, which chooses by the command's own
    // conditionType, not by this kind.
    case IL_UNASSIGNED_19: ExeCondition(cmd, code); break;
    case IL_IF: ExeIf(code); break;
    case IL_ELSE: ExeIfElse(code); break;
    case IL_END_IF: ExeIfEnd(code); break;
    case IL_WHILE: ExeWhileStart(code); break;
    case IL_END_WHILE: ExeWhileEnd(code); break;
    case IL_WHILE_BREAK: ExeWhileBreak(code); break;
    case IL_STOP: ExeStop(code); break;
    case IL_JUMP: ExJump(cmd, code); break;
    case IL_FUNC_CALL: ExFuncCall(As<ILFuncCall>(cmd)->funcTag, code); break;
    case IL_FUNC_RETURN: ExFuncReturn(code); break;
    case IL_TRACE: ExeTrace(cmd, code); break;
    case IL_SET_ERROR: ExeSetError(cmd, code); break;
    // These four kinds place no opcode. They set the compiler's uid, the page's records and memory
    // size, breakable positions or a label value.
    case IL_ASSIGN_UID: ExeAssignFuncCodeToSeq(cmd); break;
    case IL_RECORD_OBJECT: ExeHandleDoRecord(cmd); break;
    case IL_BREAKABLE_POSITION: ExePageBreak(code); break;
    case IL_SET_LABEL_VALUE: ExeLabelValSet(cmd); break;
    case IL_ADD_LABEL: ExeLabelValAdd(cmd, code); break;
    case IL_START_BALANCE: ExeStartBalance(code); break;
    case IL_STOP_BALANCE: ExeStopBalance(code); break;
    // Any kind not listed raises 0x50003 with reason 0.
    default: SEQ_RAISE(kSeqTranslateFile, "CompileCmd", SeqErr::CmdNotSupported, 0);
    }
}

void SeqCompiler::AddLabel(const std::string& name, CompiledCode& code)
{
    AddCmd(new SeqLabel(name), false, code);
    // The value is code.pc as it stands after AddCmd. It goes into the current page's table even
    // when `code` is a function's scratch buffer.
    currentPage->labels.SetLabel(name, code.pc);
}

void SeqCompiler::AddComment(const std::string& text, CompiledCode& code)
{
    AddCmd(new SeqComment(text), false, code);
}

void SeqCompiler::AddTimedWait(uint32_t count, CompiledCode& code)
{
    AddCmd(new SeqWait(count, true, false), false, code);
}

void SeqCompiler::ExeNop(IILCmd* cmd, CompiledCode& code)
{
    // Kind 0 has no class of its own and places nothing.
    auto* nop = dynamic_cast<ILNoOpreand*>(cmd);
    const uint32_t count = nop != nullptr ? nop->count : 0;
    // One SeqNop per count: a count of 3 places three no-ops.
    for (uint32_t i = 0; i < count; ++i)
        AddCmd(new SeqNop(), false, code);
}

void SeqCompiler::ExeWrite(IILCmd* cmd, CompiledCode& code)
{
    auto* w = As<ILWrite>(cmd);
    SeqLabelTable& labels = currentPage->labels;
    // The literal address when the command has one; otherwise the address the page's label table
    // gives for the destination label.
    const uint32_t dest = w->IsDestWrite() ? static_cast<uint32_t>(w->GetWriteAddr())
                                           : labels.GetParamAddr(w->GetWriteAddrLabel());
    // A value named by a label gets no shadow update and no RF wait, so a later bit write to this
    // address still sees the previous immediate.
    if (!w->IsWriteVal()) {
        if (!w->IsDestWrite()) {
            AddCmd(new SeqWrite(dest, w->GetWriteValLabel()), false, code);
            return;
        }
        // Only a LABEL_KIND_3 label may be written to a literal address; any other kind raises
        // 0x50008.
        if (labels.GetLabelType(w->GetWriteValLabel()) != LABEL_KIND_3)
            SEQ_RAISE(kSeqTranslateFile, "ExeWrite", SeqErr::FeatureNotSupported, 0);
        AddCmd(new SeqWrite(dest, w->GetWriteValLabel()), false, code);
        return;
    }
    AddCmd(new SeqWrite(dest, w->GetWriteVal()), false, code);
    // Only immediate writes feed the shadow that ExeWriteBit reads.
    shadow.Set(dest, w->GetWriteVal());
    if (IsRfBank(dest))
        AddTimedWait(kWaitRf, code);
}

void SeqCompiler::ExeWriteVariable(IILCmd* cmd, CompiledCode& code, uint32_t shift)
{
    auto* w = As<ILWrite>(cmd);
    SeqLabelTable& labels = currentPage->labels;
    // The label value is resolved at compile time. For 0x12345678, shift 16 gives 0x1234 and shift
    // 0 gives 0x5678. The label name travels with the opcode as well.
    const uint32_t value = (labels.GetLabelValue(w->GetWriteValLabel()) >> shift) & 0xFFFF;
    const uint32_t dest = w->IsDestWrite() ? static_cast<uint32_t>(w->GetWriteAddr())
                                           : labels.GetParamAddr(w->GetWriteAddrLabel());
    AddCmd(new SeqWriteVariable(dest, value, w->GetWriteValLabel()), false, code);
}

void SeqCompiler::ExeWriteBit(IILCmd* cmd, CompiledCode& code)
{
    auto* b = As<ILWriteBit>(cmd);
    uint32_t target = 0;
    std::string name;
    // GetWriteVal returns false when the target is named; the name is then resolved to its
    // parameter address.
    if (!b->GetWriteVal(target, name))
        target = currentPage->labels.GetParamAddr(name);
    uint32_t previous = 0;
    // Raises 0x50012 when nothing has been recorded for the target yet.
    shadow.Get(target, previous);
    // Masked bits come from the command and the rest from the shadow: mask 0x00F0, value 0x0050
    // and previous 0x1234 give 0x1254.
    const uint32_t word = (b->mask & b->value) | (~b->mask & previous);
    AddCmd(new SeqWrite(target, word, previous), false, code);
    // The new word becomes the shadow, so successive bit writes to one address accumulate.
    shadow.Set(target, word);
    if (IsRfBank(target))
        AddTimedWait(kWaitRf, code);
}

void SeqCompiler::ExeCopy(IILCmd* cmd, CompiledCode& code)
{
    auto* c = As<ILCopy>(cmd);
    SeqLabelTable& labels = currentPage->labels;
    uint32_t dest = 0;
    uint32_t src = 0;
    std::string name;
    // `name` is reused; each lookup runs right after its own getter fills it.
    if (!c->GetDest(dest, name))
        dest = labels.GetParamAddr(name);
    if (!c->GetSrc(src, name))
        src = labels.GetParamAddr(name);
    AddCmd(new SeqCopy(dest, src), false, code);
}

void SeqCompiler::ExeRead(IILCmd* cmd, CompiledCode& code)
{
    auto* c = As<ILCopy>(cmd);
    // Uses the command's raw address fields; unlike ExeCopy, no label is resolved.
    AddCmd(new SeqCopy(static_cast<uint32_t>(c->destAddr), static_cast<uint32_t>(c->srcAddr)), false, code);
}

// Steps counter 1 once, then waits for it to settle. `param` only names the comment; the counter
// must already hold the value, as ExeAdd arranges.
void SeqCompiler::IncParamBy1(const std::string& param, CompiledCode& code)
{
    AddComment("Inc " + param + " by 1", code);
    AddCmd(new SeqWrite(kRegCounter1Step, 1u), false, code);
    AddTimedWait(kWaitCounter, code);
}

// Adds by repeated steps: load counter 1 from the parameter, step it addValue times, copy it back
// and wait. addValue 3 gives one load, three comment-step-wait groups and one store; addValue 0
// gives a plain round trip.
void SeqCompiler::ExeAdd(IILCmd* cmd, CompiledCode& code)
{
    auto* a = As<ILAdd>(cmd);
    const uint32_t address = currentPage->labels.GetParamAddr(a->paramLabel);
    AddComment("Inc " + a->paramLabel + " by 1", code);
    AddCmd(new SeqCopy(kRegCounter1, address), false, code);
    for (uint32_t i = 0; i < a->addValue; ++i)
        IncParamBy1(a->paramLabel, code);
    AddCmd(new SeqCopy(address, kRegCounter1), false, code);
    AddTimedWait(kWaitCounter, code);
}

void SeqCompiler::ExeWaitTime(IILCmd* cmd, CompiledCode& code)
{
    if (auto* delay = dynamic_cast<ILDelay*>(cmd)) {
        // A delay is a timed wait of its count; a negative delay waits nothing.
        if (delay->delay > 0)
            AddTimedWait(static_cast<uint32_t>(delay->delay), code);
        return;
    }
    // For the other wait kinds, a nonzero signal is first set as the condition line and makes the
    // wait conditional, whatever conditionEnable says.
    auto* w = As<ILWait>(cmd);
    bool condition = w->conditionEnable;
    if (w->signal != 0) {
        AddCmd(new SeqSetCondition(w->signal), false, code);
        condition = true;
    }
    AddCmd(new SeqWait(w->count, w->timerEnable, condition), false, code);
}

void SeqCompiler::ExeGenerateLabel(IILCmd* cmd, CompiledCode& code)
{
    AddLabel(As<ILLabel>(cmd)->labelName, code);
}

void SeqCompiler::ExeGenerateCommnet(IILCmd* cmd, CompiledCode& code)
{
    AddComment(As<ILComment>(cmd)->text, code);
}

// Only the table changes and nothing is placed. Later rules that resolve this label at compile
// time see the new value.
void SeqCompiler::ExeLabelValSet(IILCmd* cmd)
{
    auto* s = As<ILSetLabelValue>(cmd);
    currentPage->labels.SetLabel(s->label, s->value);
}

void SeqCompiler::ExeLabelValAdd(IILCmd* cmd, CompiledCode& code)
{
    auto* a = As<ILAddLabel>(cmd);
    ILabelType& entry = currentPage->labels.GetLabelMap(a->label);
    // Updated in place through the map reference: 0x10 plus 0x4 stores 0x14, and the comment reads
    // "Set label X= 0x14( 0x4)".
    entry.value += a->value;
    AddComment("Set label " + a->label + "= 0x" + Hex(entry.value) + "( 0x" + Hex(a->value) + ")", code);
}

// Equality test through counter 1: wait, load the parameter, write the immediate's low 16 bits to
// the compare register, wait again, select the compare line, then branch to SeqLabelGen's current
// end label. branchWhenFalse chooses IfSeqNot over SeqIf.
void SeqCompiler::ConditionEqNotEqWithImmidiate(const std::string& param, uint32_t value, bool branchWhenFalse,
                                                CompiledCode& code)
{
    const uint32_t address = currentPage->labels.GetParamAddr(param);
    AddTimedWait(kWaitCompare, code);
    AddCmd(new SeqCopy(kRegCounter1, address), false, code);
    AddCmd(new SeqWrite(kRegCounter1Compare, value & 0xFFFF), false, code);
    AddTimedWait(kWaitCompare, code);
    AddCmd(new SeqSetCondition(kLineCount1Compare), false, code);
    auto* branch = new SeqBranch();
    const std::string end = SeqLabelGen::GetInstance().GetLabelEnd();
    if (branchWhenFalse)
        branch->IfSeqNot(end);
    else
        branch->SeqIf(end);
    AddCmd(branch, false, code);
}

// Range test through the logic unit, with both bounds cut to 16 bits before one wait and the
// logic-out line. The arguments run upper bound, branch sense, lower bound.
void SeqCompiler::ConditionLowerHigherThan(const std::string& param, uint32_t upper, bool branchWhenFalse,
                                           uint32_t lower, CompiledCode& code)
{
    const uint32_t address = currentPage->labels.GetParamAddr(param);
    AddCmd(new SeqCopy(kRegLogicValue, address), false, code);
    AddCmd(new SeqWrite(kRegLogicUpper, upper & 0xFFFF), false, code);
    AddCmd(new SeqWrite(kRegLogicLower, lower & 0xFFFF), false, code);
    AddTimedWait(kWaitCompare, code);
    AddCmd(new SeqSetCondition(kLineConditionLogicOut), false, code);
    auto* branch = new SeqBranch();
    const std::string end = SeqLabelGen::GetInstance().GetLabelEnd();
    if (branchWhenFalse)
        branch->IfSeqNot(end);
    else
        branch->SeqIf(end);
    AddCmd(branch, false, code);
}

// The branch leaves the block, so it is taken when the test fails: a body that
// runs while a status line is set branches when the line is clear (IfSeqNot).
// "Less" is compiled as "not greater": the body runs for param <= immediate.
void SeqCompiler::ExeCondition(IILCmd* cmd, CompiledCode& code)
{
    auto* c = As<ILCondition>(cmd);
    // `inverted` flips which branch form each case passes down.
    const bool flip = c->inverted;
    switch (c->conditionType) {
    case CONDITION_GREATER:
        ConditionLowerHigherThan(c->paramLabel, 0xFFFF, !flip, c->immediate, code);
        break;
    case CONDITION_LESS:
        ConditionLowerHigherThan(c->paramLabel, 0xFFFF, flip, c->immediate, code);
        break;
    case CONDITION_EQUAL:
        ConditionEqNotEqWithImmidiate(c->paramLabel, c->immediate, !flip, code);
        break;
    case CONDITION_NOT_EQUAL:
        ConditionEqNotEqWithImmidiate(c->paramLabel, c->immediate, flip, code);
        break;
    case CONDITION_AND:
        // Both bounds come from the immediate: 8 gives upper 8 and lower 7. An immediate of 0
        // makes the lower bound 0xFFFFFFFF, written as 0xFFFF.
        ConditionLowerHigherThan(c->paramLabel, c->immediate, !flip, c->immediate - 1, code);
        break;
    // Any other condition type places nothing.
    default:
        break;
    }
}

// Places only a new start label; the branch out of the block comes from ExeCondition, not from
// here.
void SeqCompiler::ExeIf(CompiledCode& code)
{
    AddLabel(SeqLabelGen::GetInstance().CreateStartLabel(), code);
}

void SeqCompiler::ExeIfElse(CompiledCode& code)
{
    SeqLabelGen& gen = SeqLabelGen::GetInstance();
    AddLabel(gen.CreateStartLabel(), code);
    auto* branch = new SeqBranch();
    branch->SeqElse(gen.GetLabelEnd());
    AddCmd(branch, false, code);
}

void SeqCompiler::ExeIfEnd(CompiledCode& code)
{
    AddLabel(SeqLabelGen::GetInstance().CreateEndLabel(), code);
}

void SeqCompiler::ExeWhileStart(CompiledCode& code)
{
    SeqLabelGen& gen = SeqLabelGen::GetInstance();
    AddLabel(gen.CreateStartLabel(), code);
    // The loop's number from Top is kept, so a break can still find this loop after inner blocks
    // open.
    openLoops.push_back(gen.Top());
}

void SeqCompiler::ExeWhileEnd(CompiledCode& code)
{
    SeqLabelGen& gen = SeqLabelGen::GetInstance();
    auto* jump = new SeqBranch();
    // The back jump precedes the end label, so a branch to that label leaves the loop instead of
    // repeating it.
    jump->Jump(gen.GetStartLabel());
    AddCmd(jump, false, code);
    AddLabel(gen.CreateEndLabel(), code);
    // An end with no open loop pops nothing.
    if (!openLoops.empty())
        openLoops.pop_back();
}

// Jumps past the innermost open loop. Taking the innermost open block instead
// would make a break inside an if only leave the if.
void SeqCompiler::ExeWhileBreak(CompiledCode& code)
{
    auto* jump = new SeqBranch();
    if (openLoops.empty())
        jump->Jump(SeqLabelGen::GetInstance().GetLabelEnd());
    else
        jump->Jump("label_end" + std::to_string(openLoops.back()));
    AddCmd(jump, false, code);
}

void SeqCompiler::ExeStop(CompiledCode& code)
{
    AddCmd(new SeqStop(), false, code);
}

void SeqCompiler::ExJump(IILCmd* cmd, CompiledCode& code)
{
    auto* jump = new SeqBranch();
    jump->Jump(As<ILJump>(cmd)->labelName);
    AddCmd(jump, false, code);
}

void SeqCompiler::ExFuncReturn(CompiledCode& code)
{
    auto* ret = new SeqBranch();
    ret->Return();
    AddCmd(ret, false, code);
}

void SeqCompiler::ExFuncCall(const std::string& tag, CompiledCode& code)
{
    ILFunction* f = globalFuncs->Get(tag);
    SeqPage& page = *currentPage;
    // Measured at its first call in the page, also when it has no commands:
    // its entry label and return are placed all the same, so the call links.
    if (page.functions.Add(f)) {
        // The body is compiled into a scratch buffer only to measure it. compilingMain is cleared,
        // so breakable positions inside the body are ignored, and it is restored afterwards.
        CompiledCode scratch;
        const bool wasMain = compilingMain;
        compilingMain = false;
        CompileList(f->GetCommands(), scratch);
        compilingMain = wasMain;
        const bool prepared = f->IsPrepared();
        int64_t weight = 0;
        for (ISeqOcpode* op : scratch.opcodes)
            weight += op->weight;
        // A prepared function has 5 taken off its weight and gets no 2 extra opcodes. Ten opcodes
        // of weight 3 give size 12 and cycles 30 unprepared, and size 10 and cycles 25 prepared.
        if (prepared)
            weight -= 5;
        page.functions.Sizes()[tag] = scratch.opcodes.size() + (prepared ? 0 : 2);
        page.functions.Cycles()[tag] = static_cast<int32_t>(weight);
    }
    auto* call = new SeqBranch();
    call->Call(tag);
    auto it = page.functions.Cycles().find(tag);
    // The call's weight is the function's measured cycles plus 8; a tag with no entry counts as 0
    // plus 8.
    call->weight = static_cast<uint32_t>((it == page.functions.Cycles().end() ? 0 : it->second) + 8);
    AddCmd(call, false, code);
}

// Copies the parameter into 0x3012, then writes 0x3013 and waits 4 cycles, in that order.
void SeqCompiler::SetDstBase(const std::string& param, CompiledCode& code)
{
    AddComment("Set DstBase Addr from variable " + param, code);
    AddCmd(new SeqCopy(kRegDestBase, currentPage->labels.GetParamAddr(param)), false, code);
    AddCmd(new SeqWrite(kRegDestBaseLoad, 0u), false, code);
    AddTimedWait(kWaitDestBase, code);
}

void SeqCompiler::CopybackDstBase(const std::string& param, CompiledCode& code)
{
    AddComment("Restore DstBase Addr to variable " + param, code);
    // The reverse of SetDstBase, with no write to 0x3013.
    AddCmd(new SeqCopy(currentPage->labels.GetParamAddr(param), kRegDestBase), false, code);
    AddTimedWait(kWaitDestBase, code);
}

// Emits one trace record: the id, then one value per parameter in the metadata's order. Each page
// numbers its traces from 0 and keeps the metadata under that id, so a record read back maps to
// its TraceMetadata.
void SeqCompiler::ExeTrace(IILCmd* cmd, CompiledCode& code)
{
    auto* t = As<ILTrace>(cmd);
    SeqPage& page = *currentPage;
    TraceMetadata& meta = *t->metadata;
    const uint16_t id = page.nextTrace;
    page.traces[id] = t->metadata;
    AddTimedWait(kWaitCounter, code);
    SetDstBase(tracePtrParam, code);
    // Address-less writes and copies go to the destination base set just above.
    AddCmd(new SeqWrite(static_cast<uint32_t>(id)), false, code);
    ++page.nextTrace;
    for (const std::string& name : meta.GetParamOrderVector()) {
        const ParamDesc& desc = *meta.GetParamType(name);
        if (desc.isRegister) {
            AddCmd(new SeqCopy(desc.registerAddress), false, code);
            AddTimedWait(kWaitCounter, code);
        } else if (desc.isName) {
            // A LABEL_KIND_LABEL name is a compile-time constant. Its 32-bit value is written high
            // half first, with no waits, so 0x00120034 writes 0x0012 and then 0x0034. Any other
            // name is copied from the device.
            if (page.labels.GetLabelType(desc.name) == LABEL_KIND_LABEL) {
                const uint32_t v = page.labels.GetLabelValue(desc.name);
                AddCmd(new SeqWrite((v >> 16) & 0xFFFF), false, code);
                AddCmd(new SeqWrite(v & 0xFFFF), false, code);
            } else {
                AddCmd(new SeqCopy(desc.name), false, code);
                AddTimedWait(kWaitCounter, code);
            }
        } else {
            // An immediate keeps only its low 16 bits.
            AddCmd(new SeqWrite(desc.value & 0xFFFF), false, code);
            AddTimedWait(kWaitCounter, code);
        }
    }
    CopybackDstBase(tracePtrParam, code);
}

void SeqCompiler::ExeSetError(IILCmd* cmd, CompiledCode& code)
{
    auto* e = As<ILSetError>(cmd);
    // The error's low 16 bits go to 0x0070, and the program counter register is copied to 0x0071,
    // so the device keeps where the error was set.
    AddCmd(new SeqWrite(kRegErrorCode, e->errorCode & 0xFFFF), false, code);
    AddCmd(new SeqCopy(kRegErrorPc, kRegProgramCounter), false, code);
    if (e->stopAfter)
        AddCmd(new SeqStop(), false, code);
}

void SeqCompiler::ExeAssignFuncCodeToSeq(IILCmd* cmd)
{
    // Only stores the uid in the compiler; nothing is placed.
    seqUid = As<ILSeqAssignUid>(cmd)->GetUid();
}

void SeqCompiler::ExeHandleDoRecord(IILCmd* cmd)
{
    auto* r = As<ILRecordObject>(cmd);
    // A null record raises 0xB0002 before the page's size or records change.
    if (r->record == nullptr)
        SEQ_RAISE(kSeqTranslateFile, "ExeHandleDoRecord", SeqErr::NullRecordObject, 0);
    currentPage->IncMemCurrSize(static_cast<uint32_t>(r->size));
    currentPage->AddRecordObj(r->record);
}

void SeqCompiler::ExePageBreak(CompiledCode& code)
{
    // Positions inside function bodies are ignored.
    if (!compilingMain)
        return;
    // A full page sets pageFull and records no position; otherwise the pc and the command cursor
    // are kept as a place the page can be cut back to.
    if (currentPage->CheckPageTh()) {
        pageFull = true;
        return;
    }
    breakPositions.emplace_back(code.pc, cursor);
    lastBreakCursor = cursor;
    lastBreakPc = code.pc;
}

void SeqCompiler::ExeStartBalance(CompiledCode& code)
{
    // Resets the tally; the section's weight is code.cycles as it stands when the stop comes.
    code.cycles = 0;
    AddComment("Start Balancing section ", code);
}

void SeqCompiler::ExeStopBalance(CompiledCode& code)
{
    const uint32_t k = code.sectionCount;
    // The weight is taken before the stop's own comment and wait are added.
    currentPage->sectionWeights.push_back(code.cycles);
    AddComment("Stop balancing section (#" + std::to_string(k) + ")  [weight = " + std::to_string(code.cycles) + "]",
               code);
    // The wait is named after its section, kBalanceWaitPrefix followed by the number. Numbering
    // starts at 0 for each CompiledCode and rises only after the wait is placed.
    AddCmd(new SeqWait(kBalanceWaitPrefix + std::to_string(k)), false, code);
    ++code.sectionCount;
}
