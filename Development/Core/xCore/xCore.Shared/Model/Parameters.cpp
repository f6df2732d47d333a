/*
 * Stores text values by key and converts them on request. Every typed getter goes through
 * GetValueAsString, so a missing key raises 0xD with the key. The OrDefault variants check
 * Contains first, so they return the default only when the key is absent; a present value that
 * fails to convert still goes to the converter. DeserializeParameters turns "key=value;key=value"
 * text into the map.
 */
#include "Core/xCore/xCore.Shared/Model/Parameters.h"

#include "Core/xCore/xCore.Shared/Model/ToNum.h"
#include "Libraries/Infra/StringSplitter.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

constexpr ErrorsList PARAMETER_MISSING = 0xD;

}  // namespace

bool Parameters::Contains(const std::string& key) const
{
    return values_.count(key) != 0;
}

void Parameters::Add(const std::string& key, const std::string& value)
{
    // A repeated key overwrites the earlier value.
    values_[key] = value;
}

std::string Parameters::GetValueAsString(const std::string& key) const
{
    auto found = values_.find(key);
    if (found == values_.end())
        RAISE_XEXCEPTION(1, PARAMETER_MISSING, 0, key);
    return found->second;
}

std::string Parameters::GetValueAsStringOrDefault(const std::string& key, const std::string& defaultValue) const
{
    // The default applies only when the key is absent; a present empty value is returned as empty.
    return Contains(key) ? GetValueAsString(key) : defaultValue;
}

int Parameters::GetValueAsInt(const std::string& key) const
{
    return std::to_num<int>(GetValueAsString(key));
}

int Parameters::GetValueAsIntOrDefault(const std::string& key, int defaultValue) const
{
    return Contains(key) ? GetValueAsInt(key) : defaultValue;
}

unsigned int Parameters::GetValueAsUnsignedInt(const std::string& key) const
{
    return std::to_num<unsigned int>(GetValueAsString(key));
}

unsigned int Parameters::GetValueAsUnsignedIntOrDefault(const std::string& key, unsigned int defaultValue) const
{
    return Contains(key) ? GetValueAsUnsignedInt(key) : defaultValue;
}

double Parameters::GetValueAsDouble(const std::string& key) const
{
    return std::to_num<double>(GetValueAsString(key));
}

double Parameters::GetValueAsDoubleOrDefault(const std::string& key, double defaultValue) const
{
    return Contains(key) ? GetValueAsDouble(key) : defaultValue;
}

// The text is converted by hex_to_num rather than to_num.
unsigned int Parameters::GetHexValueAsUnsignedInt(const std::string& key) const
{
    return std::hex_to_num<unsigned int>(GetValueAsString(key));
}

unsigned int Parameters::GetHexValueAsUnsignedIntOrDefault(const std::string& key, unsigned int defaultValue) const
{
    return Contains(key) ? GetHexValueAsUnsignedInt(key) : defaultValue;
}

// This variant converts with hex_to_num<int> directly and has no counterpart without a default.
int Parameters::GetHexValueAsIntOrDefault(const std::string& key, int defaultValue) const
{
    return Contains(key) ? std::hex_to_num<int>(GetValueAsString(key)) : defaultValue;
}

// "Gain=3;bad;x=1=2;Gain=5" gives only Gain=5: an item without exactly one "=" is dropped, and a
// later duplicate key replaces the earlier one.
Parameters::Map ParametersDeserializer::DeserializeParameters(const std::string& text)
{
    StringSplitter splitter;
    Parameters::Map values;
    for (const std::string& item : splitter.split(text, ';')) {
        std::vector<std::string> pieces = splitter.split(item, '=');
        if (pieces.size() == 2)
            values[pieces[0]] = pieces[1];
    }
    return values;
}
