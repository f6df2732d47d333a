#pragma once

// A small record shaped like the generated ones: non-trivial members (a text
// with its small-string buffer, a matrix), a virtual destructor, the cleared
// constructor and the pointer-assignment guard.

#include <string>

#include "Algorithms/Runtime/EmptyMatrix.h"
#include "Algorithms/Runtime/XMat.h"

struct struct_standIn
{
    std::string Tag;
    XMat<double> Time;
    double FrameIndex;

    static inline int liveCount = 0;

    struct_standIn() { ++liveCount; }
    explicit struct_standIn(EmptyMatrix) : FrameIndex(0) { ++liveCount; }
    struct_standIn(const struct_standIn& o) : Tag(o.Tag), Time(o.Time), FrameIndex(o.FrameIndex) { ++liveCount; }
    struct_standIn& operator=(const struct_standIn&) = default;
    struct_standIn& operator=(struct_standIn&&) = default;
    struct_standIn& operator=(const struct_standIn* p)
    {
        if (p != this)
            throw MatlabError("Illegal pointer assignment of struct_standIn");
        return *this;
    }
    virtual ~struct_standIn() { --liveCount; }
};
