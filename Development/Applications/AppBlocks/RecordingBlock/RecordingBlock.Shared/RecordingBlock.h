#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Applications/AppBlocks/Common/AppBlockBase.h"
#include "Libraries/KorvatUtils/Impl/RecordingProfile.h"
#include "Libraries/LibraryServices/SlotId.h"

class GeneralParametersTable;
class ISweepExecutor;
class RecordingSweepBuilder;
class RecordingSweepDataParser;
struct RecordingCompiledSettings;

namespace Korvat::Recording {
class PortAntennaMapper;
}

// The chip count and, when the instrument reads them, the board temperatures.
struct BlockSystemInfo {
    static constexpr int MAX_TEMPERATURES = 50;
    int32_t numOfChips = 0;
    double temperatures[MAX_TEMPERATURES] = {};
};

// The application block the recorder records frames through. It holds the
// sweep settings of one attached instrument, its port/antenna mapping and its
// general parameters, and a table of named compiled settings, one of which is
// loaded: its builder, parser and executor are what the block records with.
// ApplySettings saves the block's own settings as "*DEFAULT_SETTINGS*" and
// loads them.
//
// Starts no thread and holds no lock: every call runs on the caller's thread.
// Only the slot pool of the loaded parser may be used from another thread
// (reading a held frame while the next one records).
class RecordingBlock : public AppBlockBase {
public:
    using PhasorList = std::vector<std::complex<double>>;
    using RawList = std::vector<uint16_t>;

    static constexpr const char* DEFAULT_SETTINGS = "*DEFAULT_SETTINGS*";
    static constexpr const char* RESET_SETTINGS = "ZRB_Settings";

    RecordingBlock(Korvat::Interface::Services& services, const std::string& settingFolder,
                   const std::string& dbFolder);
    ~RecordingBlock() override;

    // Mapper, general parameters, chip count and, with a non-zero
    // "cal_enable", the chips' calibration. A device-side failure after the
    // mapper runs Cleanup and becomes 0xD0001.
    void AttachInstrument(IConnectedInstrument* instrument) override;
    void Disconnect() override;
    void Cleanup();

    void SetRecordingProfile(const Korvat::RecordingProfile& profile);
    void AddPorts(const std::vector<int>& tx, const std::vector<int>& rx, const std::vector<int>& bypass);
    void AddPorts(int masterChip, const std::vector<int>& tx, const std::vector<int>& rx,
                  const std::vector<int>& bypass);
    void AddAntennas(const std::vector<int>& tx, const std::vector<int>& rx);
    Korvat::Recording::PortAntennaMapper& GetPortAntennaMapper();
    void ResetPortAntennaMapper();
    void ResetRFSources();

    // Freezes the settings under `name` and compiles them; the loaded entry
    // stays usable whatever fails, even when it is the one replaced.
    void SaveSettings(const std::string& name);
    // 0x12 for an unknown name, with nothing changed.
    void LoadSettings(const std::string& name, IConnectedInstrument* instrument = nullptr);
    void ApplySettings();
    void RemoveSettings(const std::string& name);
    void InitSweepParser(RecordingCompiledSettings* entry);

    void Start() override;
    void Stop() override;
    void Trigger() override;
    // Reconnects the last device attached by name and loads "ZRB_Settings".
    virtual void ResetMedusanChips();

    void EnableRawDataFetching(bool enable);
    // Pools created from now on; 2 or less makes the next parser fail.
    static void SetNumRecordingSlots(unsigned int count);
    static unsigned int GetNumRecordingSlots();
    BlockSystemInfo GetSystemInfo();
    std::string GetDevicesSN();
    int GetNumChips() const { return numChips; }
    // One chip, or "ExecChipByChip" exactly 1: the chip-by-chip executor.
    bool UsesChipByChip() const { return numChips <= 1 || execChipByChip; }
    bool IsSettingsLoaded() const { return settingsLoaded; }

    // One frame into a new slot, returned with one read lock for the caller.
    // A failure leaves no slot open or locked.
    Korvat::SlotId Record();
    Korvat::SlotId ReserveRecord();
    void RecordToReserved();
    // Drops every read lock of the slot.
    void ReleaseRecord(const Korvat::SlotId& slot);
    void DummyRecord();

    const PhasorList& GetRecordingResult(const Korvat::SlotId& slot, int txPort, int rxPort);
    const PhasorList& AntennaGetRecordingResult(const Korvat::SlotId& slot, int txAntenna, int rxAntenna);
    const PhasorList& GetRecordingResultByGroupIndex(const Korvat::SlotId& slot, int group, int rxPort);
    const PhasorList& AntennaGetRecordingResultByGroupIndex(const Korvat::SlotId& slot, int group, int rxAntenna);
    void SetRecordingResult(const Korvat::SlotId& slot, int txPort, int rxPort, const PhasorList& phasors);
    const RawList& GetRawRecordingResult(const Korvat::SlotId& slot, int txPort, int rxPort);
    const RawList& AntennaGetRawRecordingResult(const Korvat::SlotId& slot, int txAntenna, int rxAntenna);
    const RawList& GetRawRecordingResultByGroupIndex(const Korvat::SlotId& slot, int group, int rxPort);
    const RawList& AntennaGetRawRecordingResultByGroupIndex(const Korvat::SlotId& slot, int group, int rxAntenna);
    int GetRawRecordingNumSamplesPerPhasor();

    // Divides every receive port of each group by the group's last one (the
    // reference), which stays as it is. A reference shorter than a divided
    // list refuses that list (0x12) before anything of it changes.
    void DivideByRef(const Korvat::SlotId& slot);
    // out[i] = (a + bi) / (c + di) by the textbook formula; the inputs must
    // hold the dividends' count of values and `out` as many pairs (0x12).
    static void PhasorDivider(const std::vector<double>& realA, const std::vector<double>& imagA,
                              const std::vector<double>& realB, const std::vector<double>& imagB,
                              std::vector<std::pair<double, double>>& out);

    // The loaded entry's objects (null while nothing is loaded).
    RecordingSweepBuilder* GetLoadedBuilder() const { return loadedBuilder; }
    RecordingSweepDataParser* GetLoadedParser() const { return loadedParser; }
    ISweepExecutor* GetLoadedExecutor() const { return loadedExecutor; }

protected:
    // The executor of a saved entry: chip by chip or all chips together.
    // Tests replace it to drive the block without chips.
    virtual std::unique_ptr<ISweepExecutor> CreateSweepExecutor(bool chipByChip, RecordingCompiledSettings& entry);

private:
    void CheckLoaded(const char* function) const;
    void CheckLoadedAndClean(const char* function) const;
    void CheckParser(const char* function) const;
    Korvat::Recording::PortAntennaMapper& Mapper(const char* function, const char* message);
    void Unload();

    bool settingsLoaded = false;
    bool execChipByChip = false;
    int32_t numChips = -1;
    std::unique_ptr<GeneralParametersTable> generalParams;
    RecordingSweepBuilder* loadedBuilder = nullptr;
    RecordingSweepDataParser* loadedParser = nullptr;
    ISweepExecutor* loadedExecutor = nullptr;
    // Entries are shared so that an entry replaced by SaveSettings stays
    // alive while it is the loaded one.
    std::unordered_map<std::string, std::shared_ptr<RecordingCompiledSettings>> namedSettings;
    std::shared_ptr<RecordingCompiledSettings> loadedEntry;
    std::unique_ptr<Korvat::Recording::PortAntennaMapper> portAntennaMapper;
};
