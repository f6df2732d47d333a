#pragma once

#include <cstdint>
#include <deque>
#include <string>

// Names the labels around structured blocks. One per process; its counter is
// never reset, so block labels are unique over every compile of the process.
// Unguarded: see the threading rule in ILBase.h.
class SeqLabelGen {
public:
    static SeqLabelGen& GetInstance();

    std::string CreateStartLabel();
    std::string GetStartLabel() const;
    std::string GetLabelEnd() const;
    std::string CreateEndLabel();
    void Check();
    // Open blocks, innermost last.
    std::size_t Depth() const { return open_.size(); }
    // Number of the innermost open block; -1 with none open.
    int Top() const { return open_.empty() ? -1 : open_.back(); }

private:
    std::deque<int> open_;
    uint32_t counter_ = 0;
};
