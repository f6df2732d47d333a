#pragma once

#include <map>
#include <string>

// The key/value settings of one module, command or parsed hardware address.
// Keys are compared byte by byte, nothing is trimmed, values stay text until
// a typed getter reads them. The plain getters raise 0xD (the key as reason
// text) for an absent key; the OrDefault ones never raise.
class Parameters {
public:
    using Map = std::map<std::string, std::string>;

    Parameters() = default;
    explicit Parameters(Map values) : values_(std::move(values)) {}

    bool Contains(const std::string& key) const;
    void Add(const std::string& key, const std::string& value);

    std::string GetValueAsString(const std::string& key) const;
    std::string GetValueAsStringOrDefault(const std::string& key, const std::string& defaultValue) const;
    int GetValueAsInt(const std::string& key) const;
    int GetValueAsIntOrDefault(const std::string& key, int defaultValue) const;
    unsigned int GetValueAsUnsignedInt(const std::string& key) const;
    unsigned int GetValueAsUnsignedIntOrDefault(const std::string& key, unsigned int defaultValue) const;
    double GetValueAsDouble(const std::string& key) const;
    double GetValueAsDoubleOrDefault(const std::string& key, double defaultValue) const;
    unsigned int GetHexValueAsUnsignedInt(const std::string& key) const;
    unsigned int GetHexValueAsUnsignedIntOrDefault(const std::string& key, unsigned int defaultValue) const;
    int GetHexValueAsIntOrDefault(const std::string& key, int defaultValue) const;

    const Map& GetAll() const { return values_; }

private:
    Map values_;
};

// Parses a "Params" text: items split at ";", each item used only when "="
// splits it into exactly two pieces (key, value); the last duplicate wins.
// Malformed items are dropped silently.
class ParametersDeserializer {
public:
    static Parameters::Map DeserializeParameters(const std::string& text);
};
