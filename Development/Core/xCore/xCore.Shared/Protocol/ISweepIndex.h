#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

// An abstract sweep point. Concrete types are rebuilt from the compiled-code
// cache through a registry of factories keyed by the type id the record starts
// with; id 0 is the recording block's RecBlockSweepIndex.
class ISweepIndex {
public:
    virtual ~ISweepIndex() = default;
    virtual int GetFreqIndex() const = 0;
    virtual double GetFreq() const = 0;
    virtual int GetSlice() const = 0;
    virtual int GetTxPort() const = 0;
    // Writes the index's own record, beginning with its type id.
    virtual void Serialize(std::ostream& out) const = 0;

    class SweepIndexFactory {
    public:
        // Registers itself unless a factory holds the id already.
        explicit SweepIndexFactory(uint32_t typeId);
        virtual ~SweepIndexFactory() = default;
        // Reads the record after its type id; the caller owns the result.
        virtual ISweepIndex* Deserialize(std::istream& in) = 0;
    };

    static constexpr uint32_t kRegistrySize = 1;

    // False (nothing registered) for an id the registry has no room for or
    // that is taken.
    static bool RegisterBuilder(SweepIndexFactory* factory, uint32_t typeId);
    static SweepIndexFactory* GetBuilder(uint32_t typeId);
    // Raises 0xE0072 "Bad sweep file format detected" for an unknown type id
    // or a stream that ends early.
    static ISweepIndex* Deserialize(std::istream& in);
};
