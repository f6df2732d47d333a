#pragma once

#include <memory>
#include <string>

#include "Libraries/LibraryServices/Services.h"
#include "Libraries/Recorder/Impl/IPhasorSaver.h"
#include "Libraries/Recorder/Impl/IRecorder.h"

namespace Korvat::Recording {

// Saves every frame of a recorder as a phasor file set in one folder: the
// info file at Start (and, with flushInfoOnChange, after every change), one
// frame file per Save, the frame count at Stop. Off unless
// "Recorder.SavePhasors_Enable" or Enable turns it on. Every public
// operation but WriteInfoFile is serialised by the saver's own mutex.
class PhasorSaver : public IPhasorSaver {
public:
    // Reads "Recorder.SavePhasors_Enable", "_Folder", "_FlushInfoOnChange"
    // and "_Format"; an unknown format name raises "Unknown enum string".
    PhasorSaver(Korvat::Interface::Services& services, const IRecorder& recorder, const std::string& deviceName);
    ~PhasorSaver() override;

    void Configure(const PhasorSaverConfig& config) override;
    void Enable() override;
    void Disable() override;
    void AddInfo(const std::string& key, const std::string& value) override;
    void AddInfo(const std::string& value) override;
    void ResetInfo() override;
    // Writes the info file now; before the first Start there is nothing to
    // write. Callers outside the saver must not run it concurrently with it.
    virtual void WriteInfoFile();

    void Start();
    void Save(RecordId frame);
    void Stop();

private:
    struct Impl;

    Korvat::Interface::Services& services_;
    const IRecorder& recorder_;
    std::unique_ptr<Impl> impl_;
    std::string deviceName_;
};

}  // namespace Korvat::Recording
