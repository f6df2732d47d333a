/*
 * Switches the library to a recording profile. SetProfile reads the device parameters whose keys
 * start with the profile name, checks the settings file name and builds a recorder for the
 * profile, copying its antenna pairs. Tracker and DorodEruvo then take the processing-algorithm
 * route, where the tracker is built and committed at once. Every other profile uses an imaging
 * block that imagingBlocks keeps per profile and that is prepared only the first time. Texts
 * thrown by the block's engine become library errors, and the call ends in state Configured with
 * calibration cleared.
 */
#include <cstdlib>
#include <sstream>
#include <string>

#include "Core/Algo/Source/MatFileHandler.h"
#include "Core/xCore/xCore.Shared/Database/KeyValueTable.h"
#include "Libraries/Infra/FileSystem.h"
#include "Libraries/KorvatLib/KorvatLib.h"
#include "Libraries/KorvatLib/KorvatLibImpl.h"
#include "Libraries/LibraryServices/IDataAccessor.h"

namespace Korvat {

namespace {

// The leading decimal integer of a text, 0 when it has none.
int to_num_int(const std::string& text)
{
    std::istringstream stream(text);
    int value = 0;
    stream >> value;
    // For "12ms" extraction stops at 'm' and gives 12; for "ms", an empty text or a number out of
    // int range the stream fails and 0 comes back.
    return stream.fail() ? 0 : value;
}

bool IsImagingBlockProfile(KorvatLib::RecordingProfile profile)
{
    // Every profile other than these two goes through an imaging block in SetProfile and in frame
    // handling.
    return profile != KorvatLib::Tracker && profile != KorvatLib::DorodEruvo;
}

void WriteProfileDebugFile(const std::string& folderPrefix, const std::vector<double>& frequencies,
                           const std::vector<Korvat::Interface::AntennaPair>& pairs)
{
    // One counter for the whole process: successive writes go to profile_0.mat, profile_1.mat and
    // so on, and it is never reset.
    static int writeNum = 0;
    Xalgo::MatFileHandler file;
    Xalgo::XMat<double> freq(frequencies.size(), 1);
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        freq(static_cast<Eigen::Index>(i), 0) = frequencies[i];
    // One row per pair in the recorder's pair order, transmitter in column 0 and receiver in
    // column 1.
    Xalgo::XMat<double> pairMat(pairs.size(), 2);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        pairMat(static_cast<Eigen::Index>(i), 0) = pairs[i].tx;
        pairMat(static_cast<Eigen::Index>(i), 1) = pairs[i].rx;
    }
    file.container.AddObjValue("freq", freq);
    file.container.AddObjValue("pairs", pairMat);
    // The prefix is joined as is with no separator added, so it needs its own trailing separator
    // to name a folder.
    file.Save(folderPrefix + "profile_" + std::to_string(writeNum) + ".mat");
    ++writeNum;
}

// The imaging block's engine reports failures, a settings file it refuses
// among them, as bare texts; the application gets them as library errors
// with the same words.
template <typename Read>
void ReadingEngineFiles(KorvatLibImpl& d, const Read& read)
{
    try {
        // Only const char* and std::string throws are turned into library errors; any other
        // exception propagates unchanged.
        read();
    } catch (const char* text) {
        d.FailLibrary("SetProfile", text);
    } catch (const std::string& text) {
        d.FailLibrary("SetProfile", text);
    }
}

}  // namespace

void KorvatLib::SetProfile(RecordingProfile profile)
{
    KorvatLibImpl& d = *impl_;
    // The connection check runs before the state check, so a disconnected library fails on it
    // rather than on the state.
    d.RequireConnected("SetProfile");
    if (d.CurrentState() != Connected && d.CurrentState() != Configured)
        d.FailUser("SetProfile", "You can call SetProfile only on state Connected or Configured");
    const std::string name = profileToProfileName(profile);
    auto timer = d.Enter("KorvatLib: SetProfile(" + name + ")");

    const std::string model = d.ModelName();
    d.threeDEnabled.reset();
    ConfigParameters table(model, "");
    // The keys used below, such as "algoMatFile" and "thresholdFactor", are looked up without the
    // profile prefix.
    const KeyValueTable::Map parameters = table.SelectByPrefix(name + "_", true);
    // This key is read from the whole table on every call, whatever the profile.
    if (table.Contains("Tracker_thresholdFactor"))
        d.trackerThresholdFactor = table.GetValueAsDouble("Tracker_thresholdFactor");
    const auto algo = parameters.find("algoMatFile");
    if (algo == parameters.end())
        d.FailLibrary("SetProfile", "No algoMatFile in profile " + name + " in device " + model);
    // The file name comes from the device's database and is joined below
    // the settings folder: it must stay inside it.
    if (!Korvat::Infra::FileSystem::is_contained_relative_path(algo->second))
        d.FailLibrary("SetProfile", "algoMatFile of profile " + name + " must be a relative path without \"..\", not \"" +
                                        algo->second + "\"");
    d.algoMatFile = algo->second;
    const std::string settingFolder = d.Services().dataAccessor->GetSettingFolder();

    // A new recorder is built on every call and replaces the one of the previous profile; the seam
    // hook sees it before any pair or frequency is read.
    d.recorderObjs = d.recorderFactory.CreateRecorder(d.deviceAccessor, *d.deviceId, name);
    if (d.seams.recorderHook)
        d.seams.recorderHook(*d.recorderObjs);
    Korvat::Recording::IRecorder& recorder = d.Recorder("SetProfile");
    d.antennaPairs = recorder.GetAntennaPairs();
    if (d.recorderObjs->phasorSaver)
        d.recorderObjs->phasorSaver->AddInfo("Profile", name);

    if (!IsImagingBlockProfile(profile)) {
        d.profile = profile;
        d.SetState(Configured);
        d.calibrationRequested = false;
        // -2 keeps both calibration branches of HandleImagingFrame off until StartCalibrating asks
        // again.
        d.calibrationCountdown = -2;
        d.usesProcessingAlgorithm = true;
        if (profile == Tracker) {
            // The old tracker is destroyed before the new one is made. DorodEruvo's algorithm, by
            // contrast, is built in Start.
            d.trackerAlgorithm.reset();
            d.trackerAlgorithm = d.seams.processingFactory->CreateTrackerAlgorithm(d.Services());
            ITrackerAlgorithm& tracker = *d.trackerAlgorithm;
            tracker.Initialize(d.ModelName(), d.algoMatFile);
            tracker.ConfigStart();
            tracker.ConfigAntennaPairs(recorder.GetAntennaPairs());
            tracker.ConfigFrequencies(recorder.GetFrequencies_Hz());
            tracker.ConfigCommit();
            // Pairs and frequencies go in between ConfigStart and ConfigCommit; the threshold is
            // set only after the commit and before Prepare.
            SetThreshold(0.0);
            tracker.Prepare(1);
        }
        return;
    }

    d.usesProcessingAlgorithm = false;
    auto found = d.imagingBlocks.find(profile);
    // Blocks are cached by profile: switching back to a profile reuses its block instead of
    // building another.
    if (found == d.imagingBlocks.end())
        found = d.imagingBlocks.emplace(profile, d.seams.imagingBlockFactory->CreateImagingBlock(settingFolder)).first;
    d.imagingBlock = found->second;
    IImagingBlock& block = *d.imagingBlock;
    // A block already prepared skips this whole setup and keeps the frequencies, pairs and
    // parameters of its first preparation; later changes to them for the same profile are not
    // applied.
    if (!block.IsPrepared()) {
        ReadingEngineFiles(d, [&] {
            block.Init(Korvat::Infra::FileSystem::join_path(settingFolder, d.algoMatFile), model);
            block.SetFreqs(recorder.GetFrequencies_Hz(), true);
            block.SetAntennaPairs(d.antennaPairs);
            // Keys other than these two are ignored here. strtod gives 0 for a non-numeric text,
            // and timeDomainMethod is read as an integer first, so "2.7" arrives as 2.0.
            for (const auto& [key, value] : parameters) {
                if (key == "thresholdFactor")
                    block.setThresholdFactor(std::strtod(value.c_str(), nullptr));
                else if (key == "timeDomainMethod")
                    block.SetTimeDomainMethod(static_cast<double>(to_num_int(value)));
            }
            // rfind at position 0 is a prefix test: a profile name starting with "Imaging" reduces
            // axis 3, any other axis 1.
            block.SetAxisToReduce(name.rfind("Imaging", 0) == 0 ? 3 : 1);
            block.PrepareDB();
        });
    }
    // Runs on every call, also for blocks prepared earlier.
    if (profile == Imaging || profile == ImagingSmallPairs)
        block.ChangeReflModel(true);

    const auto additional = parameters.find("additionalCfg");
    // Reloaded on every call, prepared block or not, into the studFinder settings that calibration
    // and target decisions read.
    if (additional != parameters.end()) {
        ReadingEngineFiles(d, [&] {
            Xalgo::MatFileHandler file;
            file.Load(Korvat::Infra::FileSystem::join_path(settingFolder, additional->second));
            d.studFinder.LoadFrom(file.container);
        });
    }

    // Set only after every step above; an exception thrown there leaves the previous profile value
    // although recorderObjs and antennaPairs were already replaced.
    d.profile = profile;
    d.SetState(Configured);
    d.calibrationRequested = false;
    d.calibrationCountdown = -2;
    // Records the frequencies and pairs the profile ended up with.
    if (d.saveOutput)
        d.WritingDebugFiles("SetProfile", [&] {
            WriteProfileDebugFile(d.saveOutputFolder, recorder.GetFrequencies_Hz(), d.antennaPairs);
        });
}

}  // namespace Korvat
