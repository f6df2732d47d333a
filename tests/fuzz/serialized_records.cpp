// Fuzzes the readers of the compiled-code cache's parts: a page's label table
// (SeqLabelTable::Deserialize), a record object (RecordObject::Deserialize)
// and the stream readers of Libraries/Infra they are made of, each over a
// stream that can seek (a file) and one that cannot (a pipe). Seeds are label
// tables and record objects written by their Serialize (fuzz_seed_writer).
//
// A refusal is XException 0xE0072 (bad file format) or, for a record, 0xE0072
// from its sweep index. What is read must write back and read again to the
// same bytes: a value read half is a finding, as is any other exception and
// every sanitizer report.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/Infra/StreamSerialization.h"
#include "Libraries/ProjectUtils/XException.h"
#include "Libraries/sequencer_compiler/SeqLabelTable.h"
#include "OneWayStream.h"

namespace {

constexpr ErrorsList kBadFormat = 0xE0072;

// Runs `read` over the bytes, seekable or not; true when it read without a
// refusal. Only the bad-format refusal is an answer.
template <typename Read>
bool ReadFrom(const std::string& bytes, bool seekable, Read read)
{
    try {
        if (seekable) {
            std::istringstream in(bytes);
            read(in);
        } else {
            fuzz::OneWayBuffer buffer(bytes.data(), bytes.size());
            std::istream in(&buffer);
            read(in);
        }
        return true;
    } catch (const XException& e) {
        if (e.Code() != kBadFormat)
            throw;
        return false;
    }
}

std::string LabelTableBytes(const SeqLabelTable& table)
{
    std::ostringstream out;
    table.Serialize(out);
    return out.str();
}

std::string RecordBytes(const RecordObject& record)
{
    std::ostringstream out;
    record.Serialize(out);
    return out.str();
}

void CheckLabelTable(const std::string& bytes, bool seekable)
{
    SeqLabelTable table;
    if (!ReadFrom(bytes, seekable, [&](std::istream& in) { SeqLabelTable::Deserialize(in, table); }))
        return;
    const std::string written = LabelTableBytes(table);
    SeqLabelTable again;
    if (!ReadFrom(written, seekable, [&](std::istream& in) { SeqLabelTable::Deserialize(in, again); }) ||
        LabelTableBytes(again) != written || again.Entries().size() != table.Entries().size())
        __builtin_trap();
}

void CheckRecord(const std::string& bytes, bool seekable)
{
    std::unique_ptr<RecordObject> record;
    if (!ReadFrom(bytes, seekable, [&](std::istream& in) { record.reset(RecordObject::Deserialize(in)); }))
        return;
    const std::string written = RecordBytes(*record);
    std::unique_ptr<RecordObject> again;
    if (!ReadFrom(written, seekable, [&](std::istream& in) { again.reset(RecordObject::Deserialize(in)); }) ||
        RecordBytes(*again) != written)
        __builtin_trap();
}

// The list and map readers leave the caller's value untouched on a refusal.
void CheckStreamReaders(const std::string& bytes, bool seekable)
{
    const std::vector<int32_t> vectorBefore{1, 2, 3};
    std::vector<int32_t> values = vectorBefore;
    if (!ReadFrom(bytes, seekable, [&](std::istream& in) { DeserializeVector(in, values); }) &&
        values != vectorBefore)
        __builtin_trap();

    const std::map<int32_t, int32_t> mapBefore{{1, 2}};
    std::map<int32_t, int32_t> entries = mapBefore;
    if (!ReadFrom(bytes, seekable, [&](std::istream& in) { DeserializeMap(in, entries); }) && entries != mapBefore)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const bool seekable : {true, false}) {
        CheckLabelTable(bytes, seekable);
        CheckRecord(bytes, seekable);
        CheckStreamReaders(bytes, seekable);
    }
    return 0;
}
