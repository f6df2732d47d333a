/*
 * Builds two code-to-text maps on first use, from the ErrorTable.def and UserErrorTable.def row
 * lists, and answers lookups from them. User lookups first reduce a code to its module code;
 * internal lookups use the code as given.
 */
#include "Libraries/ProjectUtils/Errors.h"

namespace {

constexpr const char* kUnknownError = "Error isn't recognized";

}  // namespace

const std::map<ErrorsList, std::string>& Errors::errorDescs()
{
    static const std::map<ErrorsList, std::string> table = [] {
        std::map<ErrorsList, std::string> rows;
// Each ERROR_ROW in the included table becomes one emplace. A code listed twice keeps its first
// text, because emplace leaves an existing key alone.
#define ERROR_ROW(code, text) rows.emplace(static_cast<ErrorsList>(code), text);
#include "Libraries/ProjectUtils/ErrorTable.def"
#undef ERROR_ROW
        return rows;
    }();
    return table;
}

const std::map<ErrorsList, const char*>& Errors::userErrorDescs()
{
    static const std::map<ErrorsList, const char*> table = [] {
        std::map<ErrorsList, const char*> rows;
#define USER_ERROR_ROW(code, text) rows.emplace(static_cast<ErrorsList>(code), text);
#include "Libraries/ProjectUtils/UserErrorTable.def"
#undef USER_ERROR_ROW
        return rows;
    }();
    return table;
}

void Errors::InitErrorDescs()
{
    // Calling the accessor only forces the table to be built now, so the first lookup does not pay
    // for building it.
    errorDescs();
}

void Errors::InitUserErrorDescs()
{
    userErrorDescs();
}

std::string Errors::GetDesc(ErrorsList code)
{
    const auto& table = errorDescs();
    const auto it = table.find(code);
    if (it == table.end()) {
        // Example: an unlisted 70000 gives "Error isn't recognized: 70000".
        return std::string(kUnknownError) + ": " + std::to_string(code);
    }
    return it->second;
}

std::string Errors::GetModule(ErrorsList /*code*/)
{
    return std::string();
}

ErrorsList Errors::GetUserErrorCode(ErrorsList code)
{
    // Example: 0x00030005 keeps 0x00030000 and so maps to module 3's code, while 0x00000042 has no
    // module bits and comes back unchanged.
    const uint32_t moduleBits = static_cast<uint32_t>(code) & 0xFFFF0000u;
    return moduleBits == 0 ? code : static_cast<ErrorsList>(moduleBits);
}

ErrorsList Errors::GetExtendedErrorCode(ErrorsList code)
{
    return code;
}

const char* Errors::GetUserDesc(ErrorsList code)
{
    const auto& table = userErrorDescs();
    const auto it = table.find(GetUserErrorCode(code));
    if (it == table.end()) {
        return kUnknownError;
    }
    return it->second;
}
