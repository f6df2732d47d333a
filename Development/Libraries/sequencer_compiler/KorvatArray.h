#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// Raises 0xE "Out of range" for an index past the end (kept out of the template).
[[noreturn]] void KorvatArrayOutOfRange(int index);

// Chunked array of pointers. Elements never move once appended, so the compiler
// can keep (chunk, index) positions into a command list while it grows.
// The array does not own what the pointers point to.
template <typename T>
class KorvatArray {
public:
    struct Chunk {
        std::unique_ptr<T[]> elements;
        int count = 0;
        int first = 0;
        int capacity = 0;
    };

    explicit KorvatArray(int chunkSize = 64) : chunkSize_(chunkSize) {}
    virtual ~KorvatArray() = default;
    KorvatArray(const KorvatArray&) = delete;
    KorvatArray& operator=(const KorvatArray&) = delete;

    void Append(T element)
    {
        if (chunks_.empty() || chunks_.back().count >= chunks_.back().capacity) {
            Chunk c;
            c.elements = std::make_unique<T[]>(static_cast<std::size_t>(chunkSize_));
            c.count = 0;
            c.first = total_;
            c.capacity = chunkSize_;
            chunks_.push_back(std::move(c));
        }
        Chunk& last = chunks_.back();
        last.elements[static_cast<std::size_t>(last.count++)] = element;
        ++total_;
    }

    // Puts one element in front of all others, as a chunk of its own; every
    // later element's index grows by one.
    void Prepend(T element)
    {
        Chunk c;
        c.elements = std::make_unique<T[]>(1);
        c.elements[0] = element;
        c.count = 1;
        c.first = 0;
        c.capacity = 1;
        for (Chunk& other : chunks_)
            ++other.first;
        chunks_.insert(chunks_.begin(), std::move(c));
        ++total_;
    }

    virtual T& getAt(int chunk, int index) { return chunks_[static_cast<std::size_t>(chunk)].elements[static_cast<std::size_t>(index)]; }

    // Range-tested access by element index.
    T& operator[](int index)
    {
        if (index < 0 || index >= total_)
            KorvatArrayOutOfRange(index);
        for (Chunk& c : chunks_) {
            if (index >= c.first && index < c.first + c.count)
                return c.elements[static_cast<std::size_t>(index - c.first)];
        }
        KorvatArrayOutOfRange(index);
    }

    int Count() const { return total_; }
    int ChunkCount() const { return static_cast<int>(chunks_.size()); }
    int ChunkSize() const { return chunkSize_; }
    const Chunk& GetChunk(int chunk) const { return chunks_[static_cast<std::size_t>(chunk)]; }

    int references = 1;

private:
    std::vector<Chunk> chunks_;
    int chunkSize_;
    int total_ = 0;
};
