#pragma once

#include <cctype>
#include <climits>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

namespace Korvat::NumText {

// An integer as read from the start of a text: blanks, an optional sign, for
// base 16 an optional 0x, then digits up to the first character that is not
// one. No digit reads as 0. The magnitude stops growing past 64 bits, which
// is out of range of every target type anyway.
struct ReadInteger {
    bool negative = false;
    unsigned long long magnitude = 0;
    bool huge = false;
};

inline int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

inline ReadInteger ReadLeadingInteger(const std::string& text, int base)
{
    ReadInteger read;
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        read.negative = text[i++] == '-';
    if (base == 16 && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i]);
        if (digit >= base)
            break;
        if (read.magnitude > (std::numeric_limits<unsigned long long>::max() - digit) / base)
            read.huge = true;
        else
            read.magnitude = read.magnitude * base + digit;
    }
    return read;
}

// Out of range reads as the nearest limit; a minus sign before an unsigned
// magnitude that fits negates it modulo the type's size.
template <typename T>
T Saturate(const ReadInteger& read)
{
    using Limits = std::numeric_limits<T>;
    if constexpr (std::is_signed_v<T>) {
        const unsigned long long maxMagnitude = static_cast<unsigned long long>(Limits::max());
        if (read.negative) {
            if (read.huge || read.magnitude > maxMagnitude + 1)
                return Limits::min();
            return static_cast<T>(-static_cast<long long>(read.magnitude));
        }
        return read.huge || read.magnitude > maxMagnitude ? Limits::max() : static_cast<T>(read.magnitude);
    } else {
        if (read.huge || read.magnitude > Limits::max())
            return Limits::max();
        const T value = static_cast<T>(read.magnitude);
        return read.negative ? static_cast<T>(T{0} - value) : value;
    }
}

}  // namespace Korvat::NumText

// Number readers and writer of the device core. The readers never raise:
// database texts that are not numbers read as 0, a number out of range as the
// nearest limit of the type, and a minus sign before an unsigned number that
// fits negates it modulo the type's size (stored databases write all-ones
// values as "-1").
namespace std {

template <typename T>
T to_num(const std::string& text)
{
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, double>);
    if constexpr (std::is_integral_v<T>) {
        return Korvat::NumText::Saturate<T>(Korvat::NumText::ReadLeadingInteger(text, 10));
    } else {
        // Plain decimal: the stream reads neither hexadecimal nor named values.
        T value{};
        std::istringstream stream(text);
        stream >> value;
        return value;
    }
}

// Base 16, "0x" optional, either case; int, unsigned int and unsigned short.
template <typename T>
T hex_to_num(const std::string& text)
{
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned short>);
    return Korvat::NumText::Saturate<T>(Korvat::NumText::ReadLeadingInteger(text, 16));
}

// Decimal; a double with at most six significant digits, as "%g" writes it;
// an enumeration (an RF source in an error's reason text) as its value.
template <typename T>
std::string to_str(T value)
{
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned short> ||
                  std::is_same_v<T, unsigned long> || std::is_same_v<T, double> || std::is_enum_v<T>);
    if constexpr (std::is_enum_v<T>) {
        return std::to_string(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        std::ostringstream stream;
        stream << value;
        return stream.str();
    } else {
        return std::to_string(value);
    }
}

}  // namespace std
