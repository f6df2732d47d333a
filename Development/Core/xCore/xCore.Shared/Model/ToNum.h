#pragma once

#include <cctype>
#include <climits>
#include <sstream>
#include <string>

// Number readers of the device core. They never raise: database texts that
// are not numbers read as the stream's fallback (0, or the nearest limit of
// the type for a number out of range).
namespace std {

template <typename T>
T to_num(const std::string& text)
{
    T value{};
    std::istringstream stream(text);
    stream >> value;
    return value;
}

// Digits only: the stream would accept a sign and wrap "-1" round to a huge
// value. Blank or empty text reads as 0; past the range it saturates.
template <>
inline unsigned int to_num<unsigned int>(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    unsigned long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > UINT_MAX)
            return UINT_MAX;
    }
    return static_cast<unsigned int>(value);
}

}  // namespace std
