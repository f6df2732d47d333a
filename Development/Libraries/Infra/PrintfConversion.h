#pragma once

#include <string>

class PrintfConversion {
public:
    // Binary digits from the highest set bit, left-padded with 0 to 16 digits,
    // then "b": 5 -> "0000000000000101b". Values <= 0 have no digits of their own.
    std::string IntToBinaryPresentation(int value);
};
