/*
 * Exports C entry points that configure, enable and disable debug data saving, and that list the
 * session's debug dictionary as fixed-size key/value records. The three saving calls go through
 * WrappedCall. It takes the library lock, checks that both the session and the library are loaded,
 * and then runs the work inside WrapApiCall, logged under the full C signature. The item listing
 * uses ApiCall and keeps its records in g_debugItems between calls.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "ApiCallFrame.h"
#include "SenvaroTypeUtils.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/LibraryServices/Library.h"

using Korvat::KorvatLib;
using namespace SenvaroApi;

namespace {

// Owns the array handed out by SenvaroAPI_GetDebugItems. Each call replaces it, so a pointer from
// an earlier call must not be used after the next call.
std::vector<DebugItem_struct> g_debugItems;

// Lock, initialised check, then the wrapped call with its log lines.
template <class Work>
SENVARO_RESULT WrappedCall(const char* function, const std::string& callName, Work work, bool missingInput = false)
{
    LibraryLock lock;
    KorvatLib* session = g_korvatApi.load();
    Korvat::Interface::ILibrary* library = g_library.load();
    // Not-initialised is checked before missing input, so a null config sent to an unloaded
    // library gets kNotInitialized.
    if (session == nullptr || library == nullptr)
        return FailCall(function, kNotInitialized);
    if (missingInput)
        return FailCall(function, kNullOutput);
    auto call = [&]() -> SENVARO_RESULT {
        // The work also receives the services, so it can log its own parameters.
        work(*session, library->GetServices());
        return SENVARO_RESULT_SUCCESS;
    };
    return WrapApiCall(library->GetServices(), callName, call);
}

void CopyText(char (&target)[32], const std::string& text)
{
    // Zero-filling and then copying at most 31 bytes keeps the field NUL-terminated. For example,
    // a 40-character key keeps only its first 31 characters.
    std::memset(target, 0, sizeof target);
    std::memcpy(target, text.data(), std::min(text.size(), sizeof target - 1));
}

}  // namespace

extern "C" {

SENVARO_API SENVARO_RESULT Senvaro_ConfigureDebugDataSaving(const DebugDataSavingConfig* config)
{
    // A missing record or path is refused like a missing output.
    const bool missing = config == nullptr || config->path == nullptr;
    return WrappedCall("Senvaro_ConfigureDebugDataSaving",
                       "SENVARO_RESULT Senvaro_ConfigureDebugDataSaving(const DebugDataSavingConfig*)",
                       [config](KorvatLib& session, Korvat::Interface::Services& services) {
                           // config is dereferenced only here, after WrappedCall has already
                           // refused a null config or a null path.
                           LogParams(services, *config);
                           Korvat::DebugDataSavingConfig converted;
                           ConvertParams(*config, converted);
                           session.ConfigureDebugDataSaving(converted);
                       },
                       missing);
}

SENVARO_API SENVARO_RESULT Senvaro_EnableDebugDataSaving(void)
{
    return WrappedCall("Senvaro_EnableDebugDataSaving", "SENVARO_RESULT Senvaro_EnableDebugDataSaving()",
                       [](KorvatLib& session, Korvat::Interface::Services&) { session.EnableDebugDataSaving(); });
}

SENVARO_API SENVARO_RESULT Senvaro_DisableDebugDataSaving(void)
{
    return WrappedCall("Senvaro_DisableDebugDataSaving", "SENVARO_RESULT Senvaro_DisableDebugDataSaving()",
                       [](KorvatLib& session, Korvat::Interface::Services&) { session.DisableDebugDataSaving(); });
}

SENVARO_API SENVARO_RESULT SenvaroAPI_GetDebugItems(DebugItem_struct** items, int32_t* count)
{
    return ApiCall("SenvaroAPI_GetDebugItems", {items, count}, [&](KorvatLib& session) {
        std::unordered_map<std::string, std::string> dictionary = session.GetDebugDictionary();
        // Replaces any session entry of the same name with the error text as it stands when this
        // call runs.
        dictionary["lastUserError"] = Senvaro_GetErrorString();
        std::vector<DebugItem_struct> converted(dictionary.size());
        std::size_t n = 0;
        // The order follows the unordered_map's iteration order, so callers should find items by
        // key rather than by position.
        for (const auto& [key, value] : dictionary) {
            CopyText(converted[n].key, key);
            CopyText(converted[n].value, value);
            ++n;
        }
        // The swap installs the new array only after every record has been built.
        g_debugItems.swap(converted);
        *items = g_debugItems.data();
        *count = static_cast<int32_t>(g_debugItems.size());
    });
}

}  // extern "C"
