/*
 * Scans with find from just past each separator; the returning overload fills a fresh list through
 * the appending one.
 */
#include "Libraries/Infra/StringSplitter.h"

std::vector<std::string> StringSplitter::split(const std::string& text, char separator)
{
    std::vector<std::string> tokens;
    split(text, separator, tokens);
    return tokens;
}

void StringSplitter::split(const std::string& text, char separator, std::vector<std::string>& tokens)
{
    std::size_t start = 0;
    // Stops once start reaches the end, so "a,b," yields only "a" and "b".
    while (start < text.size()) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            tokens.push_back(text.substr(start));
            return;
        }
        tokens.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}
