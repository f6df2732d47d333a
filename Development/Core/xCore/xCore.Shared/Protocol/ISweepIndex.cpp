/*
 * Keeps a fixed-size table of sweep-index factories, filled as each factory object is constructed,
 * and uses it to rebuild a sweep index from a stream. The leading type id picks the factory, which
 * then reads the rest of the record. Registration is first-come for each id.
 */
#include "Core/xCore/xCore.Shared/Protocol/ISweepIndex.h"

#include <array>
#include <string>

#include "Libraries/Infra/StreamSerialization.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {
const char* const kISweepIndexFile = "Development/Core/xCore/xCore.Shared/RecordObject";
constexpr ErrorsList kBadSweepFile = 0xE0072;

// Filled during static initialisation, read-only afterwards.
std::array<ISweepIndex::SweepIndexFactory*, ISweepIndex::kRegistrySize>& Builders()
{
    // A function-local static exists before any factory constructor registers itself during static
    // initialisation, whatever order the translation units run in.
    static std::array<ISweepIndex::SweepIndexFactory*, ISweepIndex::kRegistrySize> builders{};
    return builders;
}
}  // namespace

ISweepIndex::SweepIndexFactory::SweepIndexFactory(uint32_t typeId)
{
    RegisterBuilder(this, typeId);
}

bool ISweepIndex::RegisterBuilder(SweepIndexFactory* factory, uint32_t typeId)
{
    // With kRegistrySize 1, only id 0 can be registered; a second factory for id 0 is refused and
    // the first one stays.
    if (typeId >= kRegistrySize || Builders()[typeId] != nullptr)
        return false;
    Builders()[typeId] = factory;
    return true;
}

ISweepIndex::SweepIndexFactory* ISweepIndex::GetBuilder(uint32_t typeId)
{
    return typeId < kRegistrySize ? Builders()[typeId] : nullptr;
}

ISweepIndex* ISweepIndex::Deserialize(std::istream& in)
{
    // A short stream raises 0xE0072 in the stream readers.
    int32_t typeId = 0;
    DeserializeInt(in, typeId);
    // A negative id goes straight to the error instead of being cast to unsigned for the lookup.
    SweepIndexFactory* factory = typeId >= 0 ? GetBuilder(static_cast<uint32_t>(typeId)) : nullptr;
    if (factory == nullptr)
        RaiseXException(1, kBadSweepFile, 0, "Bad sweep index type in compiled code file: " + std::to_string(typeId),
                        kISweepIndexFile, "Deserialize", __LINE__);
    // The factory reads the fields that follow the type id.
    return factory->Deserialize(in);
}
