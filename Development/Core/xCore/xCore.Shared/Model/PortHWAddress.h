#pragma once

#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Model/HWAddress.h"

// One antenna port of a chip: "Port:<board>:<chip index>:<port>".
class PortHWAddress : public HWAddress {
public:
    static constexpr const char* PORT = "Port";

    PortHWAddress(std::unique_ptr<Parameters> members, std::string type);

    // Four fields, else 0x80007 with the field count.
    static HWAddress* BuildPortHwAddress(const std::vector<std::string>& fields, const std::string& type);

    const std::string& GetDeviceUID() const { return deviceUid_; }
    // Replaces the board only: the chip UID keeps the text composed from the
    // address as written, which is how chip modules name themselves.
    void SetDeviceUID(const std::string& uid) { deviceUid_ = uid; }
    const std::string& GetMedusanUID() const { return medusanUid_; }
    int GetMedusanIndex() const { return index_; }
    int GetPortNumber() const { return portNumber_; }

private:
    std::string deviceUid_;
    std::string medusanUid_;
    int index_ = 0;
    int portNumber_ = 0;
};
