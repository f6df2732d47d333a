/*
 * Draws a title and its children as an ASCII tree. createStringTree puts each child on its own
 * line through IndentString. IndentString prefixes the child's first line with the branch mark,
 * and its later lines with a bar, or with spaces under the last child.
 */
#include "Algorithms/Runtime/StringTree.h"

namespace {
const char* const kBranchMark = "+-- ";
const char* const kContinuationMark = "|   ";
const char* const kLastChildMark = "    ";
} // namespace

std::string StringTree::createStringTree(const std::string& title, const std::vector<std::string>& children)
{
    std::string out = title;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const bool last = i + 1 == children.size();
        out += '\n';
        out += IndentString(children[i], last ? kLastChildMark : kContinuationMark, kBranchMark);
    }
    return out;
}

std::string StringTree::IndentString(const std::string& text, const std::string& restPrefix,
                                     const std::string& firstPrefix)
{
    std::string out = firstPrefix;
    std::size_t start = 0;
    bool first = true;
    // A trailing newline adds no line, and empty text yields only the first prefix.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (!first) {
            out += '\n';
            out += restPrefix;
        }
        out.append(text, start, end - start);
        first = false;
        start = end + 1;
    }
    return out;
}
