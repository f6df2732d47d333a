#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Libraries/sequencer_compiler/SeqDynamicFunc.h"
#include "Libraries/sequencer_compiler/SeqLabelTable.h"
#include "Libraries/sequencer_compiler/SeqOpcode.h"

class RecordObject;
class TraceMetadata;

// What every translation rule appends to. Owns its opcode objects.
class CompiledCode {
public:
    CompiledCode() = default;
    virtual ~CompiledCode();
    CompiledCode(const CompiledCode&) = delete;
    CompiledCode& operator=(const CompiledCode&) = delete;

    uint32_t pc = 0;
    uint32_t cycles = 0;
    uint32_t sectionCount = 0;
    std::vector<ISeqOcpode*> opcodes;
};

// One page: a program loaded into the sequencer's program memory and run by
// itself, with its labels, called functions, traces and recordings.
class SeqPage : public CompiledCode {
public:
    static constexpr uint32_t kInstructionLimit = 0x7F00;
    static constexpr uint32_t kMemoryLimit = 0x7FC18;

    SeqPage() = default;

    void AddRecordObj(RecordObject* record) { records.push_back(record); }
    std::vector<RecordObject*>& GetRecordObj() { return records; }
    void IncMemCurrSize(uint32_t amount) { memCurrSize += amount; }
    uint32_t GetMemCurrSize() const { return memCurrSize; }

    // True when the page is full at this breakable position; otherwise commits
    // the pending called functions and records the position.
    bool CheckPageTh();
    // Back to the last recorded breakable position; 0xA0003 when none.
    void Rewind();
    // Back to breakable position `index` (in recording order); 0xA0003 when none.
    void Rewind(uint32_t index);
    std::size_t BreakCount() const { return breakPositions.size(); }

    SeqLabelTable labels;
    SeqDynamicFunc functions;
    std::vector<uint32_t> sectionWeights;
    uint16_t nextTrace = 0;
    std::unordered_map<uint16_t, std::shared_ptr<TraceMetadata>> traces;
    std::vector<std::shared_ptr<TraceMetadata>> receivedTraces;
    // (section weights, record objects, opcode objects) at each accepted check.
    std::vector<std::array<uint32_t, 3>> breakPositions;
    uint32_t lastBreakOpcodes = 0;
    uint32_t lastBreakRecords = 0;
    uint32_t instructionLimit = kInstructionLimit;
    uint32_t memoryLimit = kMemoryLimit;
    uint32_t memCurrSize = 0;
    std::vector<RecordObject*> records;
    std::vector<uint16_t> codeWords;
    std::vector<uint16_t> dataWords;
    std::vector<std::string> functionNames;

private:
    void TruncateOpcodes(std::size_t count);
};

// The result of one compiled page. Record objects are referenced, not owned.
struct CompilerOutput {
    std::vector<uint16_t> codeWords;
    std::vector<uint16_t> dataWords;
    std::vector<RecordObject*> records;
    SeqLabelTable labels;
};
