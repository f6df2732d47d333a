#pragma once

#include <string>
#include <vector>

// Splits a text at a one-character separator. Consecutive separators give
// empty tokens, a trailing separator gives no empty last token, and an empty
// text gives no token at all.
class StringSplitter {
public:
    std::vector<std::string> split(const std::string& text, char separator);
    // Appends to `tokens`, which is not emptied first.
    void split(const std::string& text, char separator, std::vector<std::string>& tokens);
};
