/*
 * Linux versions of small platform helpers: sleeping, thread-safe local time, and stubs for the
 * settings folder and USB notifications.
 */
#include "Core/xCore/xCore.Linux/OsFunctions.h"

#include <unistd.h>

#include <cstdint>

int milisleep(unsigned ms)
{
    const uint32_t micros = static_cast<uint32_t>(ms) * 1000u;
    return usleep(micros);
}

std::tm* localtime_safe(const std::time_t* time, std::tm* result)
{
    // A null argument returns null and never reaches localtime_r.
    if (time == nullptr || result == nullptr)
        return nullptr;
    return localtime_r(time, result);
}

std::string GetDefaultSettingFolder()
{
    return std::string();
}

bool InitUsbNotifications(void (*/*callback*/)())
{
    return true;
}
