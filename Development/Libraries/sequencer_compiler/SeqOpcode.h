#pragma once

#include <cstdint>
#include <string>

class SeqLabelTable;

// Sequencer instruction words (48 bits used, opcode in bits 0..3):
//   write   0: dest type 4-5, add dest base 6, dest address 7-21, inc dest base 22, value 23-38
//   copy    1: dest type 4-5, add dest base 6, dest address 7-21, inc dest base 22,
//              src type 23, add src base 24, src address 25-40 (bit 40 doubles as inc src base)
//   setcond 2: status-line mask 4-35
//   wait    3: count 4-35, condition enable 36, timer enable 37
//   branch  4: target 4-19, conditional 36, call 37, return 38, branch on false 39
//   stop    5, nop 6: opcode only
enum SeqOpcodeKind : uint64_t {
    OPCODE_WRITE = 0,
    OPCODE_COPY = 1,
    OPCODE_SET_CONDITION = 2,
    OPCODE_WAIT = 3,
    OPCODE_BRANCH = 4,
    OPCODE_STOP = 5,
    OPCODE_NOP = 6,
};

enum DestBusType : uint32_t { DEST_CONFIG = 0, DEST_PARAM = 1, DEST_RXMEM = 2 };
enum SrcBusType : uint32_t { SRC_CONFIG = 0, SRC_PARAM = 1 };

extern const char* const DestBusTypeName[3];
extern const char* const SrcBusTypeName[2];
extern const char* const StatusLineName[32];

// One object of a compiled page: an instruction, or a marker (label, comment)
// that produces no word and stands at the address of the next instruction.
class ISeqOcpode {
public:
    virtual ~ISeqOcpode() = default;
    ISeqOcpode(const ISeqOcpode&) = delete;
    ISeqOcpode& operator=(const ISeqOcpode&) = delete;

    // Fills in names from the page's labels; run by the linker only when
    // needsCompletion is set.
    virtual void CompleteCompile(SeqLabelTable& labels);
    virtual std::string Dump(SeqLabelTable& labels) = 0;

    // Raise 0x50010 / 0x5000F for a bank the bus cannot write / read.
    static void GetMemoryDestType(uint32_t address, DestBusType& type);
    static void GetMemorySrcType(uint32_t address, SrcBusType& type);

    uint64_t word = 0;
    uint32_t address = 0;
    uint32_t weight = 1;
    bool isInstruction = false;
    bool needsCompletion = false;

protected:
    ISeqOcpode() = default;
    // " %.6x\t\t%.2x %.2x %.2x %.2x %.2x %.2x\t\t " with the address and bytes 0..5.
    std::string Prefix() const;
};

class SeqWrite : public ISeqOcpode {
public:
    SeqWrite(uint32_t address, uint32_t value);
    // Keeps the register's previous value for the listing (bit writes).
    SeqWrite(uint32_t address, uint32_t value, uint32_t previous);
    SeqWrite(const std::string& destLabel, uint32_t value);
    SeqWrite(uint32_t address, const std::string& valueLabel);
    // Writes at the destination base in parameter memory and advances the base.
    explicit SeqWrite(uint32_t value);

    void WriteImmidiate(uint32_t address, uint32_t value);
    void WriteImmidiate(uint32_t address, const std::string& valueLabel);
    void WriteToArrayCell(uint32_t address, uint16_t value);
    void WriteMemSet(uint32_t address, uint16_t value);

    uint64_t Get() const { return word; }
    void CompleteCompile(SeqLabelTable& labels) override;
    std::string Dump(SeqLabelTable& labels) override;

    std::string valueLabel;
    std::string destLabel;
    uint32_t shadow = 0;
    bool hasShadow = false;

protected:
    SeqWrite() { isInstruction = true; }
};

// A write of one half of a compile-time variable; the name is for the listing.
class SeqWriteVariable : public SeqWrite {
public:
    SeqWriteVariable(uint32_t address, uint32_t value, const std::string& variable);
    std::string Dump(SeqLabelTable& labels) override;
    std::string variableName;
};

class SeqCopy : public ISeqOcpode {
public:
    SeqCopy(uint32_t dest, uint32_t src);
    SeqCopy(uint32_t dest, const std::string& srcLabel);
    SeqCopy(const std::string& destLabel, uint32_t src);
    SeqCopy(const std::string& destLabel, const std::string& srcLabel);
    // Copy to the destination base in parameter memory, advancing the base.
    explicit SeqCopy(const std::string& srcLabel);
    explicit SeqCopy(uint32_t src);

    // An address of 0 stands for one a label supplies at link time.
    void CopyCommon(uint32_t dest, bool addDestBase, bool incDestBase, uint32_t src, bool addSrcBase, bool incSrcBase);
    void Copy(uint32_t dest, uint32_t src);
    void MemCopy(uint32_t dest, uint32_t src);

    uint64_t Get() const { return word; }
    void CompleteCompile(SeqLabelTable& labels) override;
    std::string Dump(SeqLabelTable& labels) override;

    std::string srcLabel;
    std::string destLabel;
};

class SeqBranch : public ISeqOcpode {
public:
    SeqBranch() { isInstruction = true; }

    void branchCommon(uint32_t target, bool conditional, bool call, bool ret, bool onFalse);
    void branchCommon(const std::string& target, bool conditional, bool call, bool ret, bool onFalse);
    void SeqIf(const std::string& target) { branchCommon(target, true, false, false, false); }
    void IfSeqNot(const std::string& target) { branchCommon(target, true, false, false, true); }
    // Taken when the condition still set holds; one cycle.
    void SeqElse(const std::string& target)
    {
        branchCommon(target, true, false, false, false);
        weight = 1;
    }
    void Jump(const std::string& target) { branchCommon(target, false, false, false, false); }
    void Call(const std::string& target) { branchCommon(target, false, true, false, false); }
    void SeqIf(uint32_t target) { branchCommon(target, true, false, false, false); }
    void IfSeqNot(uint32_t target) { branchCommon(target, true, false, false, true); }
    void SeqElse(uint32_t target)
    {
        branchCommon(target, true, false, false, false);
        weight = 1;
    }
    void Jump(uint32_t target) { branchCommon(target, false, false, false, false); }
    void Call(uint32_t target) { branchCommon(target, false, true, false, false); }
    void Return() { branchCommon(0u, false, false, true, false); }

    void CompleteCompile(SeqLabelTable& labels) override;
    std::string Dump(SeqLabelTable& labels) override;

    std::string targetLabel;
};

class SeqWait : public ISeqOcpode {
public:
    SeqWait(uint32_t count, bool timer, bool condition);
    // Balance wait: the count is the label's value at link time.
    explicit SeqWait(const std::string& countLabel);

    void CompleteCompile(SeqLabelTable& labels) override;
    std::string Dump(SeqLabelTable& labels) override;

    std::string countLabel;
};

class SeqSetCondition : public ISeqOcpode {
public:
    explicit SeqSetCondition(uint32_t mask);
    std::string Dump(SeqLabelTable& labels) override;
};

class SeqStop : public ISeqOcpode {
public:
    SeqStop();
    std::string Dump(SeqLabelTable& labels) override;
};

class SeqNop : public ISeqOcpode {
public:
    SeqNop();
    std::string Dump(SeqLabelTable& labels) override;
};

class SeqLabel : public ISeqOcpode {
public:
    explicit SeqLabel(const std::string& n) : name(n) {}
    uint64_t Get() const { return 0; }
    std::string Dump(SeqLabelTable& labels) override;
    std::string name;
};

class SeqComment : public ISeqOcpode {
public:
    explicit SeqComment(const std::string& t) : text(t) {}
    uint64_t Get() const { return 0; }
    std::string Dump(SeqLabelTable& labels) override;
    std::string text;
};

class SeqFuncAssignCode : public ISeqOcpode {
public:
    explicit SeqFuncAssignCode(std::string t) : text(std::move(t)) {}
    uint64_t Get() const { return 0; }
    std::string Dump(SeqLabelTable& labels) override;
    std::string text;
};

// Fixed words the compiler builds itself.
constexpr uint64_t kWaitTimerBit = 1ull << 37;
constexpr uint64_t kWaitConditionBit = 1ull << 36;
