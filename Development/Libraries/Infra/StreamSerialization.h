#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// Fixed-width binary records: every field is 8 bytes, little-endian, with no
// header, tag or checksum. Record objects and the compiled-code cache are
// written and read with these.
//
// Readers refuse what they cannot read whole: a failed or short stream, or a
// count that promises more records than the stream still holds, raises
// XException 0xE0072 "Bad sweep file format detected" (reason 0, the detail in
// the reason description) and leaves the caller's value untouched. Cache files
// come from disk, so a damaged one must never drive an allocation.

// Bytes between the read position and the end; UINT64_MAX when the stream
// cannot tell (it cannot seek). The read position is kept.
uint64_t StreamBytesLeft(std::istream& in);

void SerializeInt(std::ostream& out, int32_t value);
void SerializeUnsignedInt(std::ostream& out, uint32_t value);
void SerializeUnsignedLong(std::ostream& out, uint64_t value);
void SerializeSize_t(std::ostream& out, std::size_t value);
void SerializeDouble(std::ostream& out, double value);
void SerializeVector(std::ostream& out, const std::vector<int32_t>& values);
void SerializeMap(std::ostream& out, const std::map<int32_t, int32_t>& values);

// 4-byte little-endian counts, as the page lists and label tables of the
// compiled-code cache hold them.
void SerializeUInt32(std::ostream& out, uint32_t value);
void DeserializeUInt32(std::istream& in, uint32_t& value);

void DeserializeInt(std::istream& in, int32_t& value);
void DeserializeUnsignedInt(std::istream& in, uint32_t& value);
void DeserializeUnsignedLong(std::istream& in, uint64_t& value);
void DeserializeSize_t(std::istream& in, std::size_t& value);
void DeserializeDouble(std::istream& in, double& value);
// The list ends up holding exactly the stored elements.
void DeserializeVector(std::istream& in, std::vector<int32_t>& values);
// Stored entries are set over the map's existing ones (a repeated key keeps
// its last value); entries not in the stream stay.
void DeserializeMap(std::istream& in, std::map<int32_t, int32_t>& values);
