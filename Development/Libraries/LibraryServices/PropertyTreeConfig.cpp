/*
 * Reads configuration values from its own tree and removes trailing "#" comments. Typed reads go
 * through the text read and parse the result, falling back to the caller's default when the text
 * does not parse.
 */
#include "Libraries/LibraryServices/PropertyTreeConfig.h"

#include <algorithm>

namespace Korvat::LibraryServices {

namespace {

// Only the blank goes; tabs and other white space stay.
bool is_space(char c)
{
    return c == ' ';
}

// Text without "#" is returned untouched, blanks included. With one, "500 # KB" becomes "500" and
// "a b # c" becomes "ab".
std::string StripComment(std::string text)
{
    const size_t hash = text.find('#');
    if (hash == std::string::npos)
        return text;
    text.erase(hash);
    text.erase(std::remove_if(text.begin(), text.end(), is_space), text.end());
    return text;
}

}  // namespace

PropertyTreeConfig::PropertyTreeConfig(const Korvat::Infra::PropertyTree& tree) : tree_(tree) {}

std::string PropertyTreeConfig::getValue(const std::string& key, const std::string& defaultValue) const
{
    return StripComment(tree_.GetValue_(key, defaultValue, true));
}

template <typename T>
T PropertyTreeConfig::ReadTyped(const std::string& key, const T& defaultValue) const
{
    // Through the virtual text read, so the comment rule holds for every type.
    const std::string text = getValue(key, Korvat::Infra::PropertyTree::ValueToText(defaultValue));
    T value = defaultValue;
    // Text that does not parse, such as "abc" for an int, yields the default rather than an error.
    if (!Korvat::Infra::PropertyTree::TextToValue(text, value))
        return defaultValue;
    return value;
}

int PropertyTreeConfig::getValue(const std::string& key, const int& defaultValue) const
{
    return ReadTyped(key, defaultValue);
}

bool PropertyTreeConfig::getValue(const std::string& key, const bool& defaultValue) const
{
    return ReadTyped(key, defaultValue);
}

double PropertyTreeConfig::getValue(const std::string& key, const double& defaultValue) const
{
    return ReadTyped(key, defaultValue);
}

}  // namespace Korvat::LibraryServices
