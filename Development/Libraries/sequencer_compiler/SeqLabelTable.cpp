/*
 * Keeps a page's names as (kind, value) entries in a map sorted by name. Labels are set
 * explicitly, while parameters get consecutive addresses from nextParamAddr at their first
 * GetParamAddr lookup, and tracePtr follows the end. The getters raise different codes for an
 * absent name and for a wrong kind. Serialize writes the count, then each entry's name length,
 * name bytes, kind and value as 32-bit fields. Deserialize checks counts against the bytes left
 * before it builds anything. nextParamAddr is not serialized.
 */
#include "Libraries/sequencer_compiler/SeqLabelTable.h"

#include <limits>

#include "Libraries/Infra/StreamSerialization.h"
#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/SeqRaise.h"

namespace {
const char* const kFile = "Libraries/sequencer_compiler/SeqLabelTable";

[[noreturn]] void BadStream(const char* what)
{
    SEQ_RAISE_DESC(kFile, "Deserialize", SeqErr::BadSweepFile, 0, what);
}

void Put32(std::ostream& out, uint32_t v)
{
    SerializeUInt32(out, v);
}

uint32_t Get32(std::istream& in)
{
    uint32_t v = 0;
    DeserializeUInt32(in, v);
    return v;
}

}  // namespace

uint32_t SeqLabelTable::SetLabel(const std::string& name, uint32_t value)
{
    entries[name] = ILabelType{LABEL_KIND_LABEL, value};
    return value;
}

uint32_t SeqLabelTable::SetParamter(const std::string& name, uint32_t address)
{
    entries[name] = ILabelType{LABEL_KIND_PARAM, address};
    return address;
}

uint32_t SeqLabelTable::GetParamAddr(const std::string& name)
{
    auto it = entries.find(name);
    if (it != entries.end())
        return it->second.value;
    // On a fresh table, "a" gets 0x80000 and tracePtr becomes 0x80001. "b" then gets 0x80001, and
    // tracePtr becomes 0x80002. An existing name of any kind returns its value unchanged.
    const uint32_t address = nextParamAddr++;
    SetParamter(name, address);
    // Created with kind 0 when absent; a label "tracePtr" keeps its kind.
    entries[kTracePtrLabel].value = nextParamAddr;
    return address;
}

uint32_t SeqLabelTable::GetIlParamAddr(const std::string& name)
{
    auto it = entries.find(name);
    // Absence and a wrong kind raise different codes.
    if (it == entries.end())
        SEQ_RAISE(kFile, "GetIlParamAddr", SeqErr::NotIlParamTag, 0);
    if (it->second.type != LABEL_KIND_PARAM)
        SEQ_RAISE(kFile, "GetIlParamAddr", SeqErr::NotLabelTag, 0);
    return it->second.value;
}

uint32_t SeqLabelTable::GetIlParamAddr(IILParam& param)
{
    return GetIlParamAddr(param.GetName());
}

uint32_t SeqLabelTable::GetLabelType(const std::string& name)
{
    auto it = entries.find(name);
    if (it == entries.end())
        SEQ_RAISE(kFile, "GetLabelType", SeqErr::NotLabelTag, 0);
    return it->second.type;
}

ILabelType& SeqLabelTable::GetLabelMap(const std::string& name)
{
    auto it = entries.find(name);
    if (it == entries.end() || it->second.type != LABEL_KIND_LABEL)
        SEQ_RAISE(kFile, "GetLabelMap", SeqErr::NotLabelTag, 0);
    // The reference points into a std::map, so later inserts leave it valid.
    return it->second;
}

uint32_t SeqLabelTable::GetLabelValue(const std::string& name)
{
    auto it = entries.find(name);
    if (it == entries.end())
        SEQ_RAISE(kFile, "GetLabelValue", SeqErr::NotLabelTag, 0);
    if (it->second.type != LABEL_KIND_LABEL)
        SEQ_RAISE(kFile, "GetLabelValue", SeqErr::NotParamLabel, 0);
    return it->second.value;
}

uint32_t SeqLabelTable::GetEndTraceAddr()
{
    // Any kind of entry is accepted here.
    auto it = entries.find(kLastTracePtrParam);
    if (it == entries.end())
        SEQ_RAISE(kFile, "GetEndTraceAddr", SeqErr::TraceParamUnknown, 0);
    return it->second.value;
}

const ILabelType* SeqLabelTable::Find(const std::string& name) const
{
    auto it = entries.find(name);
    // Points into the map, so it stays valid across inserts.
    return it == entries.end() ? nullptr : &it->second;
}

void SeqLabelTable::Serialize(std::ostream& out) const
{
    Put32(out, static_cast<uint32_t>(entries.size()));
    // Entries come out in name order, each taking 12 bytes plus its name: one entry "ab" makes the
    // stream 4 + 14 = 18 bytes.
    for (const auto& [name, entry] : entries) {
        Put32(out, static_cast<uint32_t>(name.size()));
        out.write(name.data(), static_cast<std::streamsize>(name.size()));
        Put32(out, entry.type);
        Put32(out, entry.value);
    }
}

void SeqLabelTable::Deserialize(std::istream& in, SeqLabelTable& table, uint64_t maxEntries)
{
    // Read as signed, so a count with its top bit set ends reading without error.
    const int32_t count = static_cast<int32_t>(Get32(in));
    if (count <= 0)
        return;
    // An entry costs several times its bytes to hold: refused before one is made.
    if (static_cast<uint64_t>(count) > maxEntries)
        BadStream("More labels than a page can hold");
    // Each entry takes at least 12 bytes: a count beyond that is a damaged file.
    if (static_cast<uint64_t>(count) * 12 > StreamBytesLeft(in))
        BadStream("Label table count exceeds the file");
    for (int32_t i = 0; i < count; ++i) {
        const int32_t length = static_cast<int32_t>(Get32(in));
        // The 8 extra bytes are the kind and value fields that follow the name.
        if (length < 0 || static_cast<uint64_t>(length) + 8 > StreamBytesLeft(in))
            BadStream("Label name length exceeds the file");
        std::string name;
        // Read in pieces so a stream that cannot tell its size never makes us
        // allocate what a corrupt length promises.
        char buffer[4096];
        int32_t left = length;
        while (left > 0) {
            const std::streamsize want = left < static_cast<int32_t>(sizeof buffer) ? left : static_cast<int32_t>(sizeof buffer);
            in.read(buffer, want);
            if (in.gcount() != want)
                BadStream("Label table ends inside a name");
            name.append(buffer, static_cast<std::size_t>(want));
            left -= static_cast<int32_t>(want);
        }
        ILabelType entry;
        entry.type = Get32(in);
        entry.value = Get32(in);
        // Entries are merged into whatever the table already holds. A repeated name keeps the last
        // value read.
        table.entries[name] = entry;
    }
}
