#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/xCore/xCore.Shared/Model/HWAddress.h"

// Parses hardware-address texts through a fixed registry of kind words
// ("Medusan", "MedusanGpio", "CypressGpio", "Port"), compared exactly.
class HWAddressFactory {
public:
    using Builder = HWAddress* (*)(const std::vector<std::string>& fields, const std::string& type);
    using Registry = std::unordered_map<std::string, Builder>;

    // Fields split at ":" (empty inner fields count, a trailing ":" adds
    // none); fewer than two raise 0x80004 with the text.
    static std::unique_ptr<HWAddress> GenerateHWAddress(const std::string& text);
    // An unknown kind raises 0x80005 with the kind word.
    static std::unique_ptr<HWAddress> ParseHWAddress(const std::vector<std::string>& fields, const std::string& kind);
    static Registry HWAddressBuildersInit();
};
