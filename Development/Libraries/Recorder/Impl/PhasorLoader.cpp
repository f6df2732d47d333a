/*
 * Feeds a replaying recorder one phasor frame per Load, either all zeros or read from a saved
 * frame file set. The constructor takes mode, folder and format from the service config, and
 * Configure may replace them only while the loader is inactive. Start checks the set's JSON info
 * file against the recorder's frequencies and antenna pairs and picks a text or MAT reader. Load
 * then opens the next numbered frame file, reads one vector per antenna pair and closes it, while
 * Stop only clears the active flag. Start, Load and Stop each take the mutex in Impl, so they may
 * be called from different threads.
 */
#include "Libraries/Recorder/Impl/PhasorLoader.h"

#include <iomanip>
#include <mutex>
#include <sstream>

#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/RaiseError.h"
#include "Libraries/Recorder/Impl/PhasorEnumNames.h"
#include "Libraries/Recorder/Impl/PhasorFiles.h"
#include "Libraries/Recorder/Impl/PhasorMatFiles.h"

namespace Korvat::Recording {

namespace {

// Name tables built once; ToEnum turns the configured mode and format text into enum values.
const ModeEnumNames modeEnumNames(ModeEnumRows());
const FormatEnumNames formatEnumNames(FormatEnumRows());

// The info file keeps frequencies with three decimals: a recorder frequency
// matches when it reads back as the saved value once written that way.
bool SameAsWritten(double saved, double recorder)
{
    // Round-trips the recorder value through the same formatter and parser the info file uses, so
    // a recorder value of 2400.0004 reads back as 2400.000 and equals a saved 2400.0.
    const std::vector<double> written = ReadFrequenciesString(CreateFrequenciesString({recorder}));
    return saved == written.front();
}

}  // namespace

// State shared by Start, Load and Stop, read and written only under mutex; reader stays null until
// a file-mode Start, and frameIndex is the number of the next frame file to open.
struct PhasorLoader::Impl {
    bool active = false;
    int32_t frameIndex = 0;
    PhasorLoaderConfig config;
    std::unique_ptr<IPhasorReader> reader;
    std::mutex mutex;
};

// Expands to a call that uses services_, so it works only inside PhasorLoader members.
#define LOADER_RAISE(message)                                                                       \
    Korvat::Interface::RaiseError(services_,                                                        \
                                  Korvat::Interface::Error(KORVAT_ERROR_SRC_INFO(), (message)))

PhasorLoader::PhasorLoader(Korvat::Interface::Services& services, const IRecorder& recorder)
    : services_(services), recorder_(recorder), impl_(std::make_unique<Impl>())
{
    const Korvat::Interface::IConfig& config = *services_.config;
    // The defaults apply when a key is missing; the empty default folder is accepted here but
    // rejected by Start in any file mode.
    impl_->config.mode = modeEnumNames.ToEnum(config.getValue("Recorder.LoadPhasors_Mode", "ZeroPhasors"));
    impl_->config.folder = config.getValue("Recorder.LoadPhasors_Folder", std::string());
    impl_->config.format = formatEnumNames.ToEnum(config.getValue("Recorder.LoadPhasors_Format", "Mat"));
}

PhasorLoader::~PhasorLoader() = default;

void PhasorLoader::Configure(const PhasorLoaderConfig& config)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Refusing while active keeps the folder and reader that Load uses fixed for the whole replay.
    if (impl_->active) LOADER_RAISE("Configuring PhasorLoader is not allowed while the loader is active");
    impl_->config = config;
}

void PhasorLoader::Start() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& s = *impl_;
    if (s.active) LOADER_RAISE("PhasorLoader start has been called twice");
    // Zero mode needs no folder, reader or info file, and leaves frameIndex untouched.
    if (s.config.mode == PhasorLoaderConfig::ZeroPhasors) {
        s.active = true;
        return;
    }
    // An empty folder would read the set from the root of the file system.
    if (s.config.folder.empty()) LOADER_RAISE("PhasorLoader folder is empty");
    // Any format other than Txt gets the MAT reader.
    if (s.config.format == PhasorFileFormat::Txt)
        s.reader = std::make_unique<PhasorTextReader>();
    else
        s.reader = std::make_unique<PhasorMatReader>();

    Korvat::Infra::PropertyTree info;
    info.Parse(s.config.folder + "/" + PHASORS_FILE_NAME + ".json");
    const std::vector<double> savedFrequencies =
        ReadFrequenciesString(info.GetValue<std::string>(FREQUENCIES_HZ_KEY));
    const std::vector<Korvat::Interface::AntennaPair> savedPairs =
        ReadAntennaPairsString(info.GetValue<std::string>(ANTENNA_PAIRS_KEY));

    const std::vector<double>& frequencies = recorder_.GetFrequencies_Hz();
    // The saved list may be a prefix of the recorder's: with 3 saved and 5 recorder frequencies
    // only the first 3 are compared, while 6 saved against 5 fails before the loop.
    bool same = savedFrequencies.size() <= frequencies.size();
    for (std::size_t i = 0; same && i < savedFrequencies.size(); ++i)
        same = SameAsWritten(savedFrequencies[i], frequencies[i]);
    if (!same) LOADER_RAISE("PhasorLoader found difference between online recorder and saved frequencies");

    const std::vector<Korvat::Interface::AntennaPair>& pairs = recorder_.GetAntennaPairs();
    same = savedPairs.size() <= pairs.size();
    // Pairs are compared by position, so the same pairs in another order count as a difference.
    for (std::size_t i = 0; same && i < savedPairs.size(); ++i) same = savedPairs[i] == pairs[i];
    if (!same) LOADER_RAISE("PhasorLoader found difference between online recorder and saved antenna pairs");

    // Every Start restarts the replay at frame file 0.
    s.frameIndex = 0;
    s.active = true;
}

std::vector<std::vector<std::complex<double>>> PhasorLoader::Load() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& s = *impl_;
    if (!s.active) LOADER_RAISE("PhasorLoader load has been called before start");

    // The frame's shape comes from the recorder, not the file: 4 pairs and 10 frequencies give 4
    // vectors of 10 value-initialised, that is zero, phasors.
    const std::size_t frequencies = recorder_.GetFrequencies_Hz().size();
    std::vector<std::vector<std::complex<double>>> frame(recorder_.GetAntennaPairs().size(),
                                                         std::vector<std::complex<double>>(frequencies));
    if (s.config.mode == PhasorLoaderConfig::ZeroPhasors) return frame;

    // The number is used up before the file is opened, so a missing frame
    // file does not stall the replay.
    const std::string name = std::string(PHASORS_FILE_NAME) + "_" + std::to_string(s.frameIndex);
    ++s.frameIndex;
    // The path carries no extension; PhasorMatReader adds ".mat" itself.
    s.reader->OpenFile(s.config.folder + "/" + name);
    // Each pair asks for the recorder's full frequency count, so a file with fewer pairs or
    // frequencies makes the reader throw and CloseFile is skipped; the lock guard still releases
    // the mutex.
    for (std::vector<std::complex<double>>& pair : frame) pair = s.reader->ReadPhasors(frequencies);
    s.reader->CloseFile();
    return frame;
}

void PhasorLoader::Stop() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->active) LOADER_RAISE("PhasorLoader stop has been called before start");
    // The reader and frame number stay as they are; the next Start replaces both.
    impl_->active = false;
}

}  // namespace Korvat::Recording
