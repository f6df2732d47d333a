#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Libraries/Infra/UnitsConverter.h"
#include "Libraries/sequencer_compiler/ILCommands.h"
#include "Libraries/sequencer_compiler/KorvatArray.h"

class IILParam;
struct ILVariable;
class TraceMetadata;
class RecordObject;

// Threading rule of the sequencer compiler: building IL and compiling it use
// process-wide state without a lock — the block-label counters of ILIf/ILElse/
// ILEndIf/ILWhile/ILEndWhile, IILParam::paramAllocCount, the label generator
// SeqLabelGen and DebugMgr. IL is therefore built and compiled on one thread
// at a time in the whole process; the memory map is the only shared piece that
// is safe to read from any thread.

// Creates the command of each builder operation; the caller appends it.
class IILCode {
public:
    virtual ~IILCode() = default;
    virtual IILCmd* Write(int32_t address, int32_t value) = 0;
    virtual IILCmd* Write(IILParam& param, int32_t value) = 0;
    virtual IILCmd* Write(IILParam& dest, IILParam& src) = 0;
    virtual IILCmd* Write(int32_t address, IILParam& param) = 0;
    virtual IILCmd* Write(int32_t address, const std::string& label) = 0;
    virtual IILCmd* Write(IILParam& param, const std::string& label) = 0;
    virtual IILCmd* WriteLow(int32_t address, ILVariable& var) = 0;
    virtual IILCmd* WriteHigh(int32_t address, ILVariable& var) = 0;
    virtual IILCmd* Copy(int32_t dest, int32_t src) = 0;
    virtual IILCmd* Read(int32_t address, IILParam& param) = 0;
    virtual IILCmd* Wait(uint32_t cycles) = 0;
    virtual IILCmd* Wait(ILWaitSignal_E signal) = 0;
    virtual IILCmd* Wait(ILWaitSignal_E signal, uint32_t count) = 0;
    virtual IILCmd* WriteBit(uint32_t address, uint32_t mask, uint32_t value) = 0;
    virtual IILCmd* WriteBit(IILParam& param, uint32_t mask, uint32_t value) = 0;
    virtual IILCmd* CheckCondition(IILCmd* condition) = 0;
    virtual IILCmd* Increment(IILParam& param, uint32_t value) = 0;
    virtual IILCmd* ILTrace(std::shared_ptr<TraceMetadata> trace) = 0;
    virtual IILCmd* SetError(uint32_t code, bool stop) = 0;
    virtual IILCmd* SetRecordingParam(RecordObject& record, int32_t size) = 0;
    virtual IILCmd* SetBreakablePosition() = 0;
    virtual IILCmd* LabelSet(const std::string& label, uint32_t value) = 0;
    virtual IILCmd* LabelAdd(const std::string& label, uint32_t value) = 0;
    virtual IILCmd* StartBalanacingSection() = 0;
    virtual IILCmd* EndBalanacingSection(uint32_t id) = 0;
};

// The one code generator; stateless, shared by every builder.
class ILCompiled : public IILCode {
public:
    IILCmd* Write(int32_t address, int32_t value) override;
    IILCmd* Write(IILParam& param, int32_t value) override;
    IILCmd* Write(IILParam& dest, IILParam& src) override;
    IILCmd* Write(int32_t address, IILParam& param) override;
    IILCmd* Write(int32_t address, const std::string& label) override;
    IILCmd* Write(IILParam& param, const std::string& label) override;
    IILCmd* WriteLow(int32_t address, ILVariable& var) override;
    IILCmd* WriteHigh(int32_t address, ILVariable& var) override;
    IILCmd* Copy(int32_t dest, int32_t src) override;
    IILCmd* Read(int32_t address, IILParam& param) override;
    IILCmd* Wait(uint32_t cycles) override;
    IILCmd* Wait(ILWaitSignal_E signal) override;
    IILCmd* Wait(ILWaitSignal_E signal, uint32_t count) override;
    IILCmd* WriteBit(uint32_t address, uint32_t mask, uint32_t value) override;
    IILCmd* WriteBit(IILParam& param, uint32_t mask, uint32_t value) override;
    IILCmd* CheckCondition(IILCmd* condition) override;
    IILCmd* Increment(IILParam& param, uint32_t value) override;
    IILCmd* ILTrace(std::shared_ptr<TraceMetadata> trace) override;
    IILCmd* SetError(uint32_t code, bool stop) override;
    IILCmd* SetRecordingParam(RecordObject& record, int32_t size) override;
    IILCmd* SetBreakablePosition() override;
    IILCmd* LabelSet(const std::string& label, uint32_t value) override;
    IILCmd* LabelAdd(const std::string& label, uint32_t value) override;
    IILCmd* StartBalanacingSection() override;
    IILCmd* EndBalanacingSection(uint32_t id) override;
};

class DebugMgr {
public:
    static DebugMgr* Instance();
    static bool ilDebug;

private:
    static DebugMgr* singletoneInstance;
};

using ILCmdList = KorvatArray<IILCmd*>;

// The IL builder: appends commands to a command list that copies of the
// builder share (reference-counted); the list owns its commands.
class ILBase {
public:
    ILBase();
    ILBase(const ILBase& other);
    ILBase& operator=(const ILBase&) = delete;
    virtual ~ILBase();

    IILCode* InitCodeGeneratorStrategy();

    ILCmdList& GetCommands() const { return *commands; }
    // Appends a command the list then owns; a null command is not appended.
    void Append(IILCmd* cmd);

    void Write(uint32_t address, int32_t value);
    void Write(IILParam& param, int32_t value);
    void Write(IILParam& dest, IILParam& src);
    void Write(int32_t address, IILParam& param);
    void Write(int32_t address, const std::string& label);
    void Write(IILParam& param, const std::string& label);
    // A chip register object (16-bit `address` and `value`): writes its whole
    // current value.
    template <typename Reg>
        requires requires(const Reg& r) {
            r.address;
            r.value;
            r.touched;
        } && (sizeof(Reg::address) == 2)
    void Write(const Reg& reg)
    {
        Write(static_cast<uint32_t>(static_cast<uint16_t>(reg.address)),
              static_cast<int32_t>(static_cast<uint16_t>(reg.value)));
    }
    void WriteLow(int32_t address, ILVariable& var);
    void WriteHigh(int32_t address, ILVariable& var);
    void Copy(int32_t dest, int32_t src);
    void Read(int32_t address, IILParam& param);
    void Wait(uint32_t cycles);
    void Wait(ILWaitSignal_E signal);
    void Wait(ILWaitSignal_E signal, uint32_t count);
    void Wait(uint32_t time, Korvat::Utils::TimeUnit unit, uint32_t clock);
    void WriteBit(uint32_t address, uint32_t mask, uint32_t value);
    void WriteBit(IILParam& param, uint32_t mask, uint32_t value);
    void Increment(IILParam& param, uint32_t value);
    void ILTrace(std::shared_ptr<TraceMetadata> trace);
    void SetError(uint32_t code, bool stop);
    void SetRecordingParam(RecordObject& record, int32_t size);
    void SetBreakablePosition();
    void LabelSet(const std::string& label, uint32_t value);
    void LabelAdd(const std::string& label, uint32_t value);
    void StartBalanceSection();
    void EndBalanacingSection(uint32_t id);

    // Takes the condition command (from an IL parameter's comparison operator).
    IILCmd* If(IILCmd* condition);
    void Else();
    void EndIf();
    IILCmd* While(IILCmd* condition);
    void EndWhile(bool isBreak);
    void Stop();
    void Label(const std::string& name);
    void Comment(const std::string& text);

    static ILCompiled* SharedStrategy();
    static ILCompiled* compiledCodeStrategy;

protected:
    IILCode* strategy = nullptr;
    bool debugMarks = false;
    ILCmdList* commands = nullptr;
};
