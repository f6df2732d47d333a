#pragma once

#include <map>
#include <string>

#include "Libraries/ProjectUtils/ErrorsList.h"

// Code-to-text tables of the device-side errors. Both tables are filled once,
// on first use, and only read afterwards, so lookups are safe from any thread.
class Errors {
public:
    // The internal description, or "Error isn't recognized: <code>".
    static std::string GetDesc(ErrorsList code);
    // Raisers pass no module name; kept for the message layout.
    static std::string GetModule(ErrorsList code);
    // General codes (below 0x10000) unchanged, others reduced to their module code.
    static ErrorsList GetUserErrorCode(ErrorsList code);
    static ErrorsList GetExtendedErrorCode(ErrorsList code);
    // The user text of GetUserErrorCode(code), or "Error isn't recognized".
    // The pointer refers to a constant text that lives as long as the process.
    static const char* GetUserDesc(ErrorsList code);

    static void InitErrorDescs();
    static void InitUserErrorDescs();

private:
    // Built on first use (thread-safe local statics), so a lookup made while
    // other translation units are still being initialised finds a whole table.
    static const std::map<ErrorsList, std::string>& errorDescs();
    static const std::map<ErrorsList, const char*>& userErrorDescs();
};
