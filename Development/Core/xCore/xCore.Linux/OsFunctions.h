#pragma once

#include <ctime>
#include <string>

#include "Libraries/Infra/Export.h"

// Suspends the calling thread for ms milliseconds; the sleep call's result.
int milisleep(unsigned ms);

// Thread-safe conversion to local broken-down time into the caller's record;
// null when the conversion fails.
SENVARO_EXPORT std::tm* localtime_safe(const std::time_t* time, std::tm* result);

// Linux has no default settings folder: always empty.
std::string GetDefaultSettingFolder();

// USB arrival notifications need no set-up on Linux: returns true and never
// calls the callback.
bool InitUsbNotifications(void (*callback)());
