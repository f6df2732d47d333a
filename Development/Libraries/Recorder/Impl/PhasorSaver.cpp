/*
 * Writes a phasor file set: a JSON info file plus one numbered frame file per Save, in text or MAT
 * form. Enable state and settings come from the service config, and Enable, Disable and Configure
 * may change them only while the saver is not started. Start picks the writer, seeds a property
 * tree with format, frequencies and antenna pairs, and writes the info file. Save writes a frame
 * file named by a running count and lists it under Files; Stop adds the count and writes the info
 * file once more. AddInfo values live in a map that is copied into the tree on every info file
 * write.
 */
#include "Libraries/Recorder/Impl/PhasorSaver.h"

#include <cstdio>
#include <map>
#include <mutex>

#include <boost/property_tree/ptree.hpp>

#include "Libraries/Infra/PropertyTree.h"
#include "Libraries/LibraryServices/Error.h"
#include "Libraries/LibraryServices/IConfig.h"
#include "Libraries/LibraryServices/RaiseError.h"
#include "Libraries/Recorder/Impl/PhasorEnumNames.h"
#include "Libraries/Recorder/Impl/PhasorFiles.h"
#include "Libraries/Recorder/Impl/PhasorMatFiles.h"

namespace Korvat::Recording {

namespace {

// Used both to read the configured format and to write its name into General.PhasorsFormat.
const FormatEnumNames saverFormatNames(FormatEnumRows());

// Keeps AddInfo keys in their own section of the info file.
const char* const SUPPLEMENTARY_PREFIX = "Supplementary.";

// Must match the extension each writer adds, since Save deletes a frame file by this name.
const char* FrameExtension(PhasorFileFormat format)
{
    return format == PhasorFileFormat::Txt ? ".txt" : ".mat";
}

}  // namespace

// configured turns true once a non-empty folder came from config or Configure ran; filesCount is
// the number of the next frame file; tree stays null until the first Start.
struct PhasorSaver::Impl {
    bool enabled = false;
    bool started = false;
    bool configured = false;
    int filesCount = 0;
    // A std::map, so entries are copied in key order and a repeated key keeps only its last value.
    std::map<std::string, std::string> info;
    int infoCount = 0;
    std::unique_ptr<Korvat::Infra::PropertyTree> tree;
    std::unique_ptr<IPhasorWriter> writer;
    PhasorSaverConfig config;
    std::mutex mutex;
};

#define SAVER_RAISE(message)                                                                        \
    Korvat::Interface::RaiseError(services_,                                                        \
                                  Korvat::Interface::Error(KORVAT_ERROR_SRC_INFO(), (message)))

PhasorSaver::PhasorSaver(Korvat::Interface::Services& services, const IRecorder& recorder,
                         const std::string& deviceName)
    : services_(services), recorder_(recorder), impl_(std::make_unique<Impl>()), deviceName_(deviceName)
{
    const Korvat::Interface::IConfig& config = *services_.config;
    impl_->enabled = config.getValue("Recorder.SavePhasors_Enable", false);
    impl_->config.folder = config.getValue("Recorder.SavePhasors_Folder", std::string());
    impl_->config.flushInfoOnChange = config.getValue("Recorder.SavePhasors_FlushInfoOnChange", true);
    impl_->config.format = saverFormatNames.ToEnum(config.getValue("Recorder.SavePhasors_Format", "Mat"));
    impl_->configured = !impl_->config.folder.empty();
}

PhasorSaver::~PhasorSaver() = default;

void PhasorSaver::Configure(const PhasorSaverConfig& config)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->started) SAVER_RAISE("Configuring PhasorsSaver is not allowed while the saver is active");
    impl_->config = config;
    // Marks the saver configured even with an empty folder; Start still rejects that folder.
    impl_->configured = true;
}

void PhasorSaver::Enable()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->started) SAVER_RAISE("PhasorsSaver enable has been called after start");
    impl_->enabled = true;
}

void PhasorSaver::Disable()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Refusing while started keeps enabled true, so Stop still writes the frame count.
    if (impl_->started) SAVER_RAISE("PhasorsSaver disable has been called before stop");
    impl_->enabled = false;
}

void PhasorSaver::AddInfo(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A repeated key overwrites the earlier value.
    impl_->info[SUPPLEMENTARY_PREFIX + key] = value;
    if (impl_->started && impl_->config.flushInfoOnChange) WriteInfoFile();
}

void PhasorSaver::AddInfo(const std::string& value)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Three calls give Info_0, Info_1 and Info_2; numbering restarts only at ResetInfo.
    impl_->info[SUPPLEMENTARY_PREFIX + std::string("Info_") + std::to_string(impl_->infoCount)] = value;
    ++impl_->infoCount;
    if (impl_->started && impl_->config.flushInfoOnChange) WriteInfoFile();
}

void PhasorSaver::ResetInfo()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Only the map is cleared; keys already copied into the tree stay in it.
    impl_->info.clear();
    impl_->infoCount = 0;
}

void PhasorSaver::WriteInfoFile()
{
    if (!impl_->tree) return;
    for (const auto& [key, value] : impl_->info) impl_->tree->AddValue(key, value);
    impl_->tree->Serialize(impl_->config.folder + "/" + PHASORS_FILE_NAME + ".json",
                           Korvat::Infra::PropertyTree::FileType::Json);
}

void PhasorSaver::Start()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& s = *impl_;
    // A disabled saver makes Start, Save and Stop do nothing without raising.
    if (!s.enabled) return;
    if (s.started) SAVER_RAISE("PhasorsSaver start has been called twice");
    if (!s.configured) SAVER_RAISE("PhasorsSaver is not configured");
    // An empty folder would put the set at the root of the file system.
    if (s.config.folder.empty()) SAVER_RAISE("PhasorsSaver folder is empty");

    if (s.config.format == PhasorFileFormat::Txt)
        s.writer = std::make_unique<PhasorTextWriter>();
    else if (s.config.format == PhasorFileFormat::Mat)
        s.writer = std::make_unique<PhasorMatWriter>(recorder_.GetFrequencies_Hz(), recorder_.GetAntennaPairs(),
                                                     deviceName_);
    // A fresh tree each Start drops the previous run's Files entries and count.
    s.tree = std::make_unique<Korvat::Infra::PropertyTree>();
    const std::string formatName = saverFormatNames.ToString(s.config.format);
    s.tree->AddValue("General.PhasorsFormat", formatName);
    s.tree->AddValue(FREQUENCIES_HZ_KEY, CreateFrequenciesString(recorder_.GetFrequencies_Hz()));
    s.tree->AddValue(ANTENNA_PAIRS_KEY, CreateAntennaPairsString(recorder_.GetAntennaPairs()));
    WriteInfoFile();
    // Numbering restarts at 0 each Start, which is where the loader begins reading.
    s.filesCount = 0;
    s.started = true;
}

void PhasorSaver::Save(RecordId frame)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& s = *impl_;
    if (!s.enabled) return;
    if (!s.started) SAVER_RAISE("PhasorsSaver save has been called before start");

    // A frame is listed and counted only once it is whole on disk, and the
    // info file listing it is written when that is asked for; a failed frame
    // leaves no file behind (the writers remove what they started) and its
    // number goes to the next frame, so the set stays one unbroken run.
    const int n = s.filesCount;
    // For n = 7 the base name is PHASORS_FILE_NAME followed by "_7".
    const std::string name = std::string(PHASORS_FILE_NAME) + "_" + std::to_string(n);
    const std::string path = s.config.folder + "/" + name;
    s.writer->OpenFile(path);
    // One WritePhasors per antenna pair in the recorder's order, the order the loader reads them
    // back in.
    for (const Korvat::Interface::AntennaPair& pair : recorder_.GetAntennaPairs())
        s.writer->WritePhasors(frame.GetPhasors(pair));
    s.writer->CloseFile();
    const std::string fileKey = "File_" + std::to_string(n);
    // The entry goes in before the flush, so the written info file lists this frame.
    s.tree->AddValue("Files." + fileKey, name);
    if (s.config.flushInfoOnChange) {
        try {
            WriteInfoFile();
        } catch (...) {
            // Undoes the frame when the info file cannot be written: drops its entry, and the
            // Files node if it is left empty, deletes the frame file and rethrows, with filesCount
            // unchanged so the number is reused.
            boost::property_tree::ptree& files = s.tree->Tree().get_child("Files");
            files.erase(fileKey);
            if (files.empty()) s.tree->Tree().erase("Files");
            std::remove((path + FrameExtension(s.config.format)).c_str());
            throw;
        }
    }
    // The count advances only after the frame and, if asked, the info file are written.
    s.filesCount = n + 1;
}

void PhasorSaver::Stop()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& s = *impl_;
    if (!s.enabled) return;
    if (!s.started) SAVER_RAISE("PhasorsSaver stop has been called before start");
    s.tree->AddValue("General.PhasorFilesCount", std::to_string(s.filesCount));
    WriteInfoFile();
    // The tree is kept, so a WriteInfoFile after Stop rewrites the same info file.
    s.started = false;
}

}  // namespace Korvat::Recording
