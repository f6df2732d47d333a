#include "Libraries/KorvatLib/SessionSeams.h"

#include <mutex>

#include "Libraries/KorvatLib/ImagingBlockAdapter.h"
#include "Libraries/LibraryServices/Error.h"

namespace Korvat {

namespace {

// The processing algorithms are a separate part of the library; until it is
// linked in, asking for them fails with a text that names the missing part.
class MissingProcessingFactory : public IProcessingAlgorithmFactory {
public:
    std::unique_ptr<ITrackerAlgorithm> CreateTrackerAlgorithm(Korvat::Interface::Services&) const override
    {
        throw Korvat::Interface::Error(KORVAT_ERROR_SRC_INFO(),
                                       "The tracker algorithm (Korvat::Processing::TrackerAlgorithm) is not part of "
                                       "this build of the library: the Tracker profile is unavailable");
    }
    std::unique_ptr<IKnockKnockAlgorithm> CreateKnockKnockAlgorithm(Korvat::Interface::Services&) const override
    {
        throw Korvat::Interface::Error(KORVAT_ERROR_SRC_INFO(),
                                       "The knock-knock algorithm (Korvat::Processing::SelkKnockKnockAlgorithm) is "
                                       "not part of this build of the library: the DorodEruvo profile cannot start");
    }
};

class SystemClock : public ISessionClock {
public:
    std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
};

std::mutex& SeamsMutex()
{
    static std::mutex mutex;
    return mutex;
}

SessionSeams& CurrentSeams()
{
    static SessionSeams seams = DefaultSessionSeams();
    return seams;
}

}  // namespace

SessionSeams DefaultSessionSeams()
{
    SessionSeams seams;
    seams.imagingBlockFactory = std::make_shared<XalgoImagingBlockFactory>();
    seams.processingFactory = std::make_shared<MissingProcessingFactory>();
    seams.clock = std::make_shared<SystemClock>();
    return seams;
}

SessionSeams GetSessionSeams()
{
    std::lock_guard<std::mutex> lock(SeamsMutex());
    return CurrentSeams();
}

void SetSessionSeams(SessionSeams seams)
{
    const SessionSeams defaults = DefaultSessionSeams();
    if (!seams.imagingBlockFactory)
        seams.imagingBlockFactory = defaults.imagingBlockFactory;
    if (!seams.processingFactory)
        seams.processingFactory = defaults.processingFactory;
    if (!seams.clock)
        seams.clock = defaults.clock;
    std::lock_guard<std::mutex> lock(SeamsMutex());
    CurrentSeams() = std::move(seams);
}

}  // namespace Korvat
