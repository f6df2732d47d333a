/*
 * Declares the IL command hierarchy. IILCmd carries a numeric kind code and a redundant flag, and
 * each subclass holds the operands of one sequencer operation as public fields. Many operands have
 * two forms, a number or a label name, and an empty label means the number is used. Kind codes,
 * condition types and wait-signal masks are plain enums, so a command's kind is read from cmdType.
 * Commands cannot be copied and are handled by pointer.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Libraries/Infra/UnitsConverter.h"

class IILParam;
class SeqLabelTable;
class TraceMetadata;
class RecordObject;

// Kind codes the compiler dispatches on; 40 and above are refused.
enum ILCmdType : uint32_t {
    IL_NOP = 0,
    IL_WRITE = 1,
    IL_COPY = 2,
    IL_READ = 3,
    IL_WRITE_LOW = 4,
    IL_WRITE_HIGH = 5,
    IL_LABEL = 6,
    IL_COMMENT = 7,
    IL_DELAY = 8,
    IL_WAIT_CYCLES = 9,
    IL_WAIT_SIGNAL = 10,
    IL_WAIT_SIGNAL_COUNT = 11,
    IL_WRITE_BIT = 12,
    IL_ADD = 13,
    // The five condition kinds must stay contiguous and in ConditionType_Enum order, because
    // ILCondition::Init computes IL_COND_GREATER + type.
    IL_COND_GREATER = 14,
    IL_COND_LESS = 15,
    IL_COND_EQUAL = 16,
    IL_COND_NOT_EQUAL = 17,
    IL_COND_AND = 18,
    IL_UNASSIGNED_19 = 19,
    IL_IF = 20,
    IL_ELSE = 21,
    IL_END_IF = 22,
    IL_WHILE = 23,
    IL_END_WHILE = 24,
    IL_WHILE_BREAK = 25,
    IL_STOP = 26,
    IL_JUMP = 27,
    IL_FUNC_CALL = 28,
    IL_FUNC_RETURN = 29,
    IL_TRACE = 30,
    IL_SET_ERROR = 31,
    IL_ASSIGN_UID = 32,
    IL_RECORD_OBJECT = 33,
    IL_BREAKABLE_POSITION = 34,
    IL_SET_LABEL_VALUE = 35,
    IL_ADD_LABEL = 36,
    IL_START_BALANCE = 37,
    IL_STOP_BALANCE = 38,
    IL_NO_OPERAND = 39,
    // One past the last kind code.
    IL_CMD_TYPE_COUNT = 40,
};

// Order must match IL_COND_GREATER through IL_COND_AND; reordering either enum changes every
// condition's kind code.
enum ConditionType_Enum : uint32_t {
    CONDITION_GREATER = 0,
    CONDITION_LESS = 1,
    CONDITION_EQUAL = 2,
    CONDITION_NOT_EQUAL = 3,
    CONDITION_AND = 4,
};

// Mask of sequencer status lines (bit n = status line n); a type of its own so
// that a signal wait never reads as a cycle wait.
enum ILWaitSignal_E : uint32_t {
    WAIT_SIGNAL_NONE = 0,
    WAIT_SIGNAL_TIMER_GONG1 = 0x1000000,
    WAIT_SIGNAL_ADC_DATASYNC = 0xC000000,
};

class IILCmd {
public:
    // Subclasses such as ILWriteLow, ILWriteHigh and ILCondition overwrite cmdType after this
    // constructor runs.
    explicit IILCmd(uint32_t type) : cmdType(type) {}
    virtual ~IILCmd() = default;
    IILCmd(const IILCmd&) = delete;
    IILCmd& operator=(const IILCmd&) = delete;

    virtual std::string Dump(SeqLabelTable& labels) = 0;

    // Kept as uint32_t, so ILCondition::Init can store its arithmetic result without a cast back
    // to the enum.
    uint32_t cmdType;
    // Set by ILWrite::CheckWriteWithShadow when a write repeats the last value recorded for its
    // address.
    bool redundant = false;
};

class ILWrite : public IILCmd {
public:
    ILWrite(int32_t address, int32_t value);
    ILWrite(const std::string& destLabel, int32_t value);
    ILWrite(int32_t address, const std::string& valueLabel);
    ILWrite(const std::string& destLabel, const std::string& valueLabel);

    // True when no address label was given, so writeAddr is the destination.
    bool IsDestWrite() const { return writeAddrLabel.empty(); }
    // True when no value label was given, so writeVal is the value.
    bool IsWriteVal() const { return writeValLabel.empty(); }
    int32_t GetWriteAddr() const { return writeAddr; }
    uint32_t GetWriteVal() const { return writeVal; }
    // Return references, so callers can change the labels in place.
    std::string& GetWriteAddrLabel() { return writeAddrLabel; }
    std::string& GetWriteValLabel() { return writeValLabel; }
    // Marks a write that would not change the register, against a map of the
    // last values written; the map then holds this write's value.
    void CheckWriteWithShadow(std::map<uint32_t, uint32_t>& shadow);
    std::string Dump(SeqLabelTable& labels) override;

    int32_t writeAddr = 0;
    std::string writeAddrLabel;
    // Holds the bit pattern of the signed constructor argument: -1 becomes 0xFFFFFFFF.
    uint32_t writeVal = 0;
    std::string writeValLabel;
    // Results of CheckWriteWithShadow: whether the write matched, and the shadow value it was
    // compared with.
    bool sameAsShadow = false;
    uint32_t shadowVal = 0;
};

// Low and high 16 bits of a 32-bit label value.
class ILWriteLow : public ILWrite {
public:
    // The address is numeric and the value is always a label.
    ILWriteLow(int32_t address, const std::string& variable);
};

class ILWriteHigh : public ILWrite {
public:
    ILWriteHigh(int32_t address, const std::string& variable);
};

// Copies one location to another; each side is a number or a label, and a non-empty label is used
// instead of the number.
class ILCopy : public IILCmd {
public:
    ILCopy(int32_t dest, int32_t src);
    ILCopy(int32_t dest, const std::string& srcLabel);
    ILCopy(const std::string& destLabel, const std::string& srcLabel);
    ILCopy(const std::string& destLabel, int32_t src);

    // Return true with the numeric address, or false with the label.
    bool GetDest(uint32_t& address, std::string& label) const;
    bool GetSrc(uint32_t& address, std::string& label) const;
    std::string Dump(SeqLabelTable& labels) override;

    int32_t destAddr = 0;
    int32_t srcAddr = 0;
    std::string destLabel;
    std::string srcLabel;
};

// Writes only the bits set in mask, at a numeric or labelled address.
class ILWriteBit : public IILCmd {
public:
    ILWriteBit(uint32_t address, uint32_t mask, uint32_t value);
    ILWriteBit(const std::string& label, uint32_t mask, uint32_t value);

    // Yields the target address or its label, not the value to write.
    bool GetWriteVal(uint32_t& address, std::string& label) const;
    std::string Dump(SeqLabelTable& labels) override;

    uint32_t bitAddr = 0;
    std::string bitAddrLabel;
    uint32_t mask = 0;
    uint32_t value = 0;
};

// Adds addValue to the parameter whose label is paramLabel.
class ILAdd : public IILCmd {
public:
    ILAdd(const std::string& label, uint32_t value);
    std::string Dump(SeqLabelTable& labels) override;

    std::string paramLabel;
    uint32_t addValue = 0;
};

// Waits a number of cycles, until a signal mask, or until a signal has come a number of times.
class ILWait : public IILCmd {
public:
    explicit ILWait(uint32_t cycles);
    ILWait(ILWaitSignal_E signal, uint32_t count);
    // The time in microseconds times the clock in cycles per microsecond,
    // truncated toward zero.
    ILWait(uint32_t time, Korvat::Utils::TimeUnit unit, uint32_t clock);
    std::string Dump(SeqLabelTable& labels) override;

    // Cycles for a cycle wait, or the repeat count for a counted signal wait.
    uint32_t count = 0;
    ILWaitSignal_E signal = WAIT_SIGNAL_NONE;
    bool conditionEnable = false;
    // Set for cycle waits and counted signal waits; conditionEnable is set only by the signal
    // constructor.
    bool timerEnable = false;
};

class ILDelay : public IILCmd {
public:
    // Dump prints the delay as unsigned, so -1 shows as 4294967295.
    explicit ILDelay(int32_t d) : IILCmd(IL_DELAY), delay(d) {}
    std::string Dump(SeqLabelTable& labels) override;
    int32_t delay;
};

class ILNoOpreand : public IILCmd {
public:
    // Dump prints count after " NOP x".
    explicit ILNoOpreand(uint32_t n) : IILCmd(IL_NO_OPERAND), count(n) {}
    std::string Dump(SeqLabelTable& labels) override;
    uint32_t count;
};

class ILCondition : public IILCmd {
public:
    // Keeps the parameter's name only; param itself is not referenced after construction.
    ILCondition(IILParam& param, uint32_t host, uint32_t imm, ConditionType_Enum type, bool invert);
    // Sets the kind code 14 + type; raises 0xE0019 for a type above 4.
    void Init(ConditionType_Enum type);
    std::string Dump(SeqLabelTable& labels) override;

    ConditionType_Enum conditionType = CONDITION_GREATER;
    uint32_t immediate = 0;
    std::string paramLabel;
    // Stored for later use; Dump prints only the label, operator and immediate.
    uint32_t hostValue = 0;
    bool inverted = false;
};

// Block markers. Each class numbers its commands from a process-wide counter
// used only in debugging texts; unguarded (see ILBase.h).
class ILIf : public IILCmd {
public:
    ILIf();
    std::string Dump(SeqLabelTable& labels) override;
    uint32_t labelId;
    static uint32_t labelCount;
};

class ILElse : public IILCmd {
public:
    ILElse();
    std::string Dump(SeqLabelTable& labels) override;
    uint32_t labelId;
    static uint32_t labelCount;
};

class ILEndIf : public IILCmd {
public:
    ILEndIf();
    std::string Dump(SeqLabelTable& labels) override;
    uint32_t labelId;
    static uint32_t labelCount;
};

class ILWhile : public IILCmd {
public:
    ILWhile();
    std::string Dump(SeqLabelTable& labels) override;
    uint32_t labelId;
    static uint32_t labelCount;
};

class ILEndWhile : public IILCmd {
public:
    // The break form leaves the innermost loop and does not advance the counter.
    explicit ILEndWhile(bool isBreak);
    std::string Dump(SeqLabelTable& labels) override;
    uint32_t labelId;
    // Separate from ILWhile::labelCount; both forms read it but only the closing form advances it.
    static uint32_t labelCount;
};

class ILStop : public IILCmd {
public:
    ILStop() : IILCmd(IL_STOP) {}
    std::string Dump(SeqLabelTable& labels) override;
};

class ILLabel : public IILCmd {
public:
    // Dump prints nothing for a label.
    explicit ILLabel(const std::string& name) : IILCmd(IL_LABEL), labelName(name) {}
    std::string Dump(SeqLabelTable& labels) override;
    std::string labelName;
};

class ILComment : public IILCmd {
public:
    explicit ILComment(const std::string& t) : IILCmd(IL_COMMENT), text(t) {}
    std::string Dump(SeqLabelTable& labels) override;
    std::string text;
};

class ILJump : public IILCmd {
public:
    explicit ILJump(const std::string& name) : IILCmd(IL_JUMP), labelName(name) {}
    std::string Dump(SeqLabelTable& labels) override;
    std::string labelName;
};

class ILFuncCall : public IILCmd {
public:
    // Names the called function by tag only.
    explicit ILFuncCall(const std::string& tag) : IILCmd(IL_FUNC_CALL), funcTag(tag) {}
    std::string Dump(SeqLabelTable& labels) override;
    std::string funcTag;
};

class ILFuncReturn : public IILCmd {
public:
    ILFuncReturn() : IILCmd(IL_FUNC_RETURN) {}
    std::string Dump(SeqLabelTable& labels) override;
};

class ILTrace : public IILCmd {
public:
    // Shares ownership of the trace metadata with the caller.
    explicit ILTrace(std::shared_ptr<TraceMetadata> m) : IILCmd(IL_TRACE), metadata(std::move(m)) {}
    std::string Dump(SeqLabelTable& labels) override;
    std::shared_ptr<TraceMetadata> metadata;
};

class ILSetError : public IILCmd {
public:
    // stopAfter is stored but Dump does not print it.
    ILSetError(uint32_t code, bool stop) : IILCmd(IL_SET_ERROR), errorCode(code), stopAfter(stop) {}
    std::string Dump(SeqLabelTable& labels) override;
    uint32_t errorCode;
    bool stopAfter;
};

class ILSeqAssignUid : public IILCmd {
public:
    explicit ILSeqAssignUid(const std::string& uid) : IILCmd(IL_ASSIGN_UID), seqUid(uid) {}
    std::string GetUid() const { return seqUid; }
    std::string Dump(SeqLabelTable& labels) override;
    std::string seqUid;
};

// The record object is the caller's; the command only points at it.
class ILRecordObject : public IILCmd {
public:
    ILRecordObject(RecordObject* r, int32_t s) : IILCmd(IL_RECORD_OBJECT), record(r), size(s) {}
    std::string Dump(SeqLabelTable& labels) override;
    RecordObject* record;
    int32_t size;
};

class ILSetBreakablePosition : public IILCmd {
public:
    ILSetBreakablePosition() : IILCmd(IL_BREAKABLE_POSITION) {}
    std::string Dump(SeqLabelTable& labels) override;
};

class ILSetLabelValue : public IILCmd {
public:
    // Sets the named label to value.
    ILSetLabelValue(const std::string& l, uint32_t v) : IILCmd(IL_SET_LABEL_VALUE), label(l), value(v) {}
    std::string Dump(SeqLabelTable& labels) override;
    std::string label;
    uint32_t value;
};

class ILAddLabel : public IILCmd {
public:
    // Adds value to the named label; its dump also prints "=".
    ILAddLabel(const std::string& l, uint32_t v) : IILCmd(IL_ADD_LABEL), label(l), value(v) {}
    std::string Dump(SeqLabelTable& labels) override;
    std::string label;
    uint32_t value;
};

class ILStartBalanceSection : public IILCmd {
public:
    ILStartBalanceSection() : IILCmd(IL_START_BALANCE) {}
    std::string Dump(SeqLabelTable& labels) override;
};

class ILStoptBalanceSection : public IILCmd {
public:
    // The id defaults to 0 and Dump does not print it.
    explicit ILStoptBalanceSection(uint32_t id = 0) : IILCmd(IL_STOP_BALANCE), sectionId(id) {}
    std::string Dump(SeqLabelTable& labels) override;
    uint32_t sectionId;
};
