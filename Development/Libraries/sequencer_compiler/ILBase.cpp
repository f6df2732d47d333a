/*
 * Builds sequencer IL as a list of command objects. ILBase forwards each operation to a
 * code-generation strategy and appends the command it returns. ILCompiled is that strategy: each
 * method allocates the matching command and refers to parameters by their names. Copies of an
 * ILBase share one command list under a reference count, and the last one destroyed deletes the
 * commands and the list. One ILCompiled and one DebugMgr are made lazily and never freed. Every
 * builder adopts the shared strategy, and each copies the debug flag as it is built.
 */
#include "Libraries/sequencer_compiler/ILBase.h"

#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/SeqRaise.h"
#include "Libraries/sequencer_compiler/TraceMetadata.h"

namespace {
const char* const kArrayFile = "Libraries/Infra/KorvatArray";
}

void KorvatArrayOutOfRange(int index)
{
    // Reports the offending index through the sequencer's error mechanism.
    SEQ_RAISE(kArrayFile, "operator[]", SeqErr::OutOfRange, index);
}

// Never freed: every builder of the process uses it. Constant-initialised and
// made on first use, so builders created during static initialisation of
// other units find it too.
ILCompiled* ILBase::compiledCodeStrategy = nullptr;
namespace {
// The comma expression forces the shared strategy to be made while this unit is initialised.
const bool strategyMadeAtLoad = (ILBase::SharedStrategy(), true);
}

ILCompiled* ILBase::SharedStrategy()
{
    // Lazy creation with no lock.
    if (compiledCodeStrategy == nullptr)
        compiledCodeStrategy = new ILCompiled();
    return compiledCodeStrategy;
}

// Each builder copies this value into debugMarks when it is constructed, so later changes do not
// reach existing builders.
bool DebugMgr::ilDebug = true;
DebugMgr* DebugMgr::singletoneInstance = nullptr;

DebugMgr* DebugMgr::Instance()
{
    if (singletoneInstance == nullptr)
        singletoneInstance = new DebugMgr();
    return singletoneInstance;
}

IILCmd* ILCompiled::Write(int32_t address, int32_t value) { return new ILWrite(address, value); }
IILCmd* ILCompiled::Write(IILParam& param, int32_t value) { return new ILWrite(param.GetName(), value); }
IILCmd* ILCompiled::Write(IILParam& dest, IILParam& src) { return new ILCopy(dest.GetName(), src.GetName()); }
IILCmd* ILCompiled::Write(int32_t address, IILParam& param) { return new ILCopy(address, param.GetName()); }
IILCmd* ILCompiled::Write(int32_t address, const std::string& label) { return new ILWrite(address, label); }
IILCmd* ILCompiled::Write(IILParam& param, const std::string& label) { return new ILWrite(param.GetName(), label); }
IILCmd* ILCompiled::WriteLow(int32_t address, ILVariable& var) { return new ILWriteLow(address, var.name); }
IILCmd* ILCompiled::WriteHigh(int32_t address, ILVariable& var) { return new ILWriteHigh(address, var.name); }
IILCmd* ILCompiled::Copy(int32_t dest, int32_t src) { return new ILCopy(dest, src); }
IILCmd* ILCompiled::Read(int32_t address, IILParam& param) { return new ILCopy(param.GetName(), address); }
IILCmd* ILCompiled::Wait(uint32_t cycles) { return new ILWait(cycles); }
IILCmd* ILCompiled::Wait(ILWaitSignal_E signal) { return new ILWait(signal, 0u); }
IILCmd* ILCompiled::Wait(ILWaitSignal_E signal, uint32_t count) { return new ILWait(signal, count); }
IILCmd* ILCompiled::WriteBit(uint32_t address, uint32_t mask, uint32_t value)
{
    return new ILWriteBit(address, mask, value);
}
IILCmd* ILCompiled::WriteBit(IILParam& param, uint32_t mask, uint32_t value)
{
    return new ILWriteBit(param.GetName(), mask, value);
}
// Compiled code needs no extra command after a condition. The null result is dropped by Append.
IILCmd* ILCompiled::CheckCondition(IILCmd*) { return nullptr; }
IILCmd* ILCompiled::Increment(IILParam& param, uint32_t value) { return new ILAdd(param.GetName(), value); }
IILCmd* ILCompiled::ILTrace(std::shared_ptr<TraceMetadata> trace) { return new ::ILTrace(std::move(trace)); }
IILCmd* ILCompiled::SetError(uint32_t code, bool stop) { return new ILSetError(code, stop); }
IILCmd* ILCompiled::SetRecordingParam(RecordObject& record, int32_t size) { return new ILRecordObject(&record, size); }
IILCmd* ILCompiled::SetBreakablePosition() { return new ILSetBreakablePosition(); }
IILCmd* ILCompiled::LabelSet(const std::string& label, uint32_t value) { return new ILSetLabelValue(label, value); }
IILCmd* ILCompiled::LabelAdd(const std::string& label, uint32_t value) { return new ILAddLabel(label, value); }
IILCmd* ILCompiled::StartBalanacingSection() { return new ILStartBalanceSection(); }
IILCmd* ILCompiled::EndBalanacingSection(uint32_t id) { return new ILStoptBalanceSection(id); }

ILBase::ILBase() : commands(new ILCmdList(64))
{
    InitCodeGeneratorStrategy();
    DebugMgr::Instance();
    debugMarks = DebugMgr::ilDebug;
}

// The copy shares the command list, and the count keeps the list alive until the last sharer is
// destroyed.
ILBase::ILBase(const ILBase& other) : commands(other.commands)
{
    ++commands->references;
    InitCodeGeneratorStrategy();
    DebugMgr::Instance();
    debugMarks = DebugMgr::ilDebug;
}

ILBase::~ILBase()
{
    // The shared strategy is left alone. Only a builder-specific one is deleted.
    if (strategy != nullptr && strategy != compiledCodeStrategy)
        delete strategy;
    strategy = nullptr;
    if (--commands->references > 0)
        return;
    // Only the used slots of each chunk are deleted, then the list itself.
    for (int c = 0; c < commands->ChunkCount(); ++c) {
        const int used = commands->GetChunk(c).count;
        for (int i = 0; i < used; ++i)
            delete commands->getAt(c, i);
    }
    delete commands;
}

IILCode* ILBase::InitCodeGeneratorStrategy()
{
    strategy = SharedStrategy();
    return strategy;
}

void ILBase::Append(IILCmd* cmd)
{
    // Strategy methods may return null, and such a command is simply not recorded.
    if (cmd != nullptr)
        commands->Append(cmd);
}

void ILBase::Write(uint32_t address, int32_t value) { Append(strategy->Write(static_cast<int32_t>(address), value)); }
void ILBase::Write(IILParam& param, int32_t value) { Append(strategy->Write(param, value)); }
void ILBase::Write(IILParam& dest, IILParam& src) { Append(strategy->Write(dest, src)); }
void ILBase::Write(int32_t address, IILParam& param) { Append(strategy->Write(address, param)); }
void ILBase::Write(int32_t address, const std::string& label) { Append(strategy->Write(address, label)); }
void ILBase::Write(IILParam& param, const std::string& label) { Append(strategy->Write(param, label)); }
void ILBase::WriteLow(int32_t address, ILVariable& var) { Append(strategy->WriteLow(address, var)); }
void ILBase::WriteHigh(int32_t address, ILVariable& var) { Append(strategy->WriteHigh(address, var)); }
void ILBase::Copy(int32_t dest, int32_t src) { Append(strategy->Copy(dest, src)); }
void ILBase::Read(int32_t address, IILParam& param) { Append(strategy->Read(address, param)); }
void ILBase::Wait(uint32_t cycles) { Append(strategy->Wait(cycles)); }
void ILBase::Wait(ILWaitSignal_E signal) { Append(strategy->Wait(signal)); }
void ILBase::Wait(ILWaitSignal_E signal, uint32_t count) { Append(strategy->Wait(signal, count)); }
// A timed wait is built directly and does not pass through the strategy.
void ILBase::Wait(uint32_t time, Korvat::Utils::TimeUnit unit, uint32_t clock)
{
    Append(new ILWait(time, unit, clock));
}
void ILBase::WriteBit(uint32_t address, uint32_t mask, uint32_t value)
{
    Append(strategy->WriteBit(address, mask, value));
}
void ILBase::WriteBit(IILParam& param, uint32_t mask, uint32_t value) { Append(strategy->WriteBit(param, mask, value)); }
void ILBase::Increment(IILParam& param, uint32_t value) { Append(strategy->Increment(param, value)); }
void ILBase::ILTrace(std::shared_ptr<TraceMetadata> trace) { Append(strategy->ILTrace(std::move(trace))); }
void ILBase::SetError(uint32_t code, bool stop) { Append(strategy->SetError(code, stop)); }
void ILBase::SetRecordingParam(RecordObject& record, int32_t size) { Append(strategy->SetRecordingParam(record, size)); }
void ILBase::SetBreakablePosition() { Append(strategy->SetBreakablePosition()); }
void ILBase::LabelSet(const std::string& label, uint32_t value) { Append(strategy->LabelSet(label, value)); }
void ILBase::LabelAdd(const std::string& label, uint32_t value) { Append(strategy->LabelAdd(label, value)); }
void ILBase::StartBalanceSection() { Append(strategy->StartBalanacingSection()); }
void ILBase::EndBalanacingSection(uint32_t id) { Append(strategy->EndBalanacingSection(id)); }

IILCmd* ILBase::If(IILCmd* condition)
{
    // The block marker goes in before the condition it belongs to.
    Append(new ILIf());
    Append(condition);
    return strategy->CheckCondition(condition);
}

// Only a marker is appended. Matching it with If or EndIf is not checked here.
void ILBase::Else() { Append(new ILElse()); }
void ILBase::EndIf() { Append(new ILEndIf()); }

IILCmd* ILBase::While(IILCmd* condition)
{
    Append(new ILWhile());
    Append(condition);
    return strategy->CheckCondition(condition);
}

// The flag is passed to the closing marker unchanged.
void ILBase::EndWhile(bool isBreak) { Append(new ILEndWhile(isBreak)); }
void ILBase::Stop() { Append(new ILStop()); }
void ILBase::Label(const std::string& name) { Append(new ILLabel(name)); }
void ILBase::Comment(const std::string& text) { Append(new ILComment(text)); }
