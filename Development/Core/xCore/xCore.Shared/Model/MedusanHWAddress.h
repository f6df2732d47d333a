#pragma once

#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Model/HWAddress.h"

// One radar chip: "Medusan:<board>:<chip index>", the board as the database
// writes it (a board UID or an alias of one).
class MedusanHWAddress : public HWAddress {
public:
    MedusanHWAddress(std::unique_ptr<Parameters> members, std::string type);

    // Three fields, else 0x80006 with the field count.
    static HWAddress* BuildMedusanHWAddress(const std::vector<std::string>& fields, const std::string& type);

    const std::string& GetDeviceUID() const { return deviceUid_; }
    int GetMedusanIndex() const { return index_; }
    // The prefix of the chip's per-board table names.
    std::string GetHwAliasPrefix() const { return deviceUid_ + "_"; }
    // "<board>_<index>".
    std::string GetMedusanUID() const;

private:
    std::string deviceUid_;
    int index_ = 0;
};

// The chip UID text: board, "_", chip index in decimal.
std::string ComposeMedusanUID(const std::string& deviceUid, int index);
