#include "Libraries/sequencer_compiler/SeqLabelGen.h"

#include <cassert>

SeqLabelGen& SeqLabelGen::GetInstance()
{
    static SeqLabelGen instance;
    return instance;
}

std::string SeqLabelGen::CreateStartLabel()
{
    std::string name = "label_start" + std::to_string(counter_);
    open_.push_back(static_cast<int>(counter_));
    ++counter_;
    return name;
}

// The compiler only asks for the labels of an open block; with none open
// (IL whose blocks do not match) the names use -1 and fail at link time.
std::string SeqLabelGen::GetStartLabel() const
{
    return "label_start" + std::to_string(open_.empty() ? -1 : open_.back());
}

std::string SeqLabelGen::GetLabelEnd() const
{
    return "label_end" + std::to_string(open_.empty() ? -1 : open_.back());
}

std::string SeqLabelGen::CreateEndLabel()
{
    if (open_.empty())
        return "label_end-1";
    const int n = open_.back();
    open_.pop_back();
    return "label_end" + std::to_string(n);
}

void SeqLabelGen::Check()
{
    if (!open_.empty())
        open_.pop_back();
}
