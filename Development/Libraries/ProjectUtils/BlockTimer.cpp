#include "Libraries/ProjectUtils/BlockTimer.h"

#include <utility>

#include "Libraries/LibraryServices/ILogger.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::ProjectUtils {

using Korvat::Interface::LogSeverity;

BlockTimer::BlockTimer(Korvat::Interface::Services& services, std::string name, bool enabled, Clock clock)
    : enabled_(enabled)
{
    if (enabled_)
        record_.reset(new Record{services, std::move(name), clock(), clock});
}

BlockTimer::~BlockTimer()
{
    if (!enabled_ || !record_)
        return;
    try {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(record_->clock() - record_->start);
        const auto& logger = record_->services.logger;
        if (logger && logger->ShouldLogSeverity(LogSeverity::INFO))
            logger->WriteLog(LogSeverity::INFO,
                             "Time to run " + record_->name + ": " + std::to_string(elapsed.count()) + " ms",
                             __FILE__, "~BlockTimer", __LINE__);
    } catch (...) {
        // The timer may run while an exception unwinds the block; a failing
        // logger must not turn that into a terminate.
    }
}

}  // namespace Korvat::ProjectUtils
