#include "Libraries/ProjectUtils/Errors.h"

#include <mutex>

namespace {

constexpr const char* kUnknownError = "Error isn't recognized";

std::once_flag g_errorDescsOnce;
std::once_flag g_userErrorDescsOnce;

}  // namespace

std::map<ErrorsList, std::string> Errors::errorDescs;
std::map<ErrorsList, const char*> Errors::userErrorDescs;

void Errors::InitErrorDescs()
{
    std::call_once(g_errorDescsOnce, [] {
        if (!errorDescs.empty()) {
            return;
        }
#define ERROR_ROW(code, text) errorDescs.emplace(static_cast<ErrorsList>(code), text);
#include "Libraries/ProjectUtils/ErrorTable.def"
#undef ERROR_ROW
    });
}

void Errors::InitUserErrorDescs()
{
    std::call_once(g_userErrorDescsOnce, [] {
        if (!userErrorDescs.empty()) {
            return;
        }
#define USER_ERROR_ROW(code, text) userErrorDescs.emplace(static_cast<ErrorsList>(code), text);
#include "Libraries/ProjectUtils/UserErrorTable.def"
#undef USER_ERROR_ROW
    });
}

std::string Errors::GetDesc(ErrorsList code)
{
    InitErrorDescs();
    const auto it = errorDescs.find(code);
    if (it == errorDescs.end()) {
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
    const uint32_t bits = static_cast<uint32_t>(code);
    if ((bits & 0xFFFF0000u) == 0) {
        return code;
    }
    return static_cast<ErrorsList>(bits & 0xFFFF0000u);
}

ErrorsList Errors::GetExtendedErrorCode(ErrorsList code)
{
    return code;
}

const char* Errors::GetUserDesc(ErrorsList code)
{
    InitUserErrorDescs();
    const auto it = userErrorDescs.find(GetUserErrorCode(code));
    if (it == userErrorDescs.end()) {
        return kUnknownError;
    }
    return it->second;
}
