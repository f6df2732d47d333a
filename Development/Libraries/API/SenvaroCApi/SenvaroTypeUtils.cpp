/*
 * Logs the three debug data saving settings at INFO and copies them field by field into the
 * session's record of the same name.
 */
#include "SenvaroTypeUtils.h"

#include <string>

#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/Services.h"

namespace SenvaroApi {

void LogParams(Korvat::Interface::Services& services, const ::DebugDataSavingConfig& config)
{
    const auto& logger = services.logger;
    // Returns before building the text when there is no logger or INFO is filtered out; a null
    // path is logged as empty, as in "path=, imagingMeasurements=1, recorderPhasors=0".
    if (!logger || !logger->ShouldLogSeverity(Korvat::Interface::LogSeverity::INFO))
        return;
    const std::string text = std::string("<Parameters>: path=") + (config.path ? config.path : "") +
                             ", imagingMeasurements=" + (config.imagingMeasurements ? "1" : "0") +
                             ", recorderPhasors=" + (config.recorderPhasors ? "1" : "0");
    logger->WriteLog(Korvat::Interface::LogSeverity::INFO, text, __FILE__, "LogParams", __LINE__);
}

void ConvertParams(const ::DebugDataSavingConfig& from, Korvat::DebugDataSavingConfig& to)
{
    to.path = from.path;
    to.imagingMeasurements = from.imagingMeasurements;
    to.recorderPhasors = from.recorderPhasors;
}

}  // namespace SenvaroApi
