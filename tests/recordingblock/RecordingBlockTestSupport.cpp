/*
 * Builds recording-block test inputs: a mapper fixture that commits overlapping port groups into a
 * temporary device database, a page that packs each port's sample run into one shared buffer
 * behind record objects, and a helper that turns what a callable throws into an integer code.
 * Page::Add only appends samples and records offsets. The buffer pointer reaches the objects only
 * in Objects, which must therefore follow the last Add.
 */
#include "recordingblock/RecordingBlockTestSupport.h"

#include <map>

#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"

namespace RecordingBlockTest {

namespace {
const char* const DEVICE = "recdev";
}

// Group g gets TX port 2g and RX ports 2g+1 and 2g+2. With groups 2, group 0 is TX {0} with RX {1,
// 2}, and group 1 is TX {2} with RX {3, 4}.
MapperFixture::MapperFixture(int groups)
{
    // The device database holds one antenna-to-port row, antenna 0 on port 0, before the mapper
    // opens it under the same device name.
    RecordingTest::OpenDeviceDb(dir_, DEVICE,
                                "CREATE TABLE AntennaToPortMappingTable (Antenna NUMERIC, Port NUMERIC, "
                                "PRIMARY KEY(Antenna));"
                                "INSERT INTO AntennaToPortMappingTable VALUES (0, 0);");
    mapper_ = std::make_unique<Korvat::Recording::PortAntennaMapper>(services_.services, DEVICE);
    for (int g = 0; g < groups; ++g) mapper_->AddPorts({2 * g}, {2 * g + 1, 2 * g + 2}, {});
    mapper_->Commit();
}

Page& Page::Add(int group, int freqIndex, const std::vector<int>& ports, int n, double fs, const SampleFn& sample)
{
    // The sweep index takes freqIndex, 1000 + freqIndex (1003.0 for index 3) and the group.
    auto object = std::make_unique<RecordObject>(new RecBlockSweepIndex(freqIndex, 1000.0 + freqIndex, group));
    std::map<int, int> offsets;
    for (int port : ports) {
        // Each port's run starts where the buffer currently ends. On an empty page with ports {1,
        // 2} and n 4, port 1 gets offset 0 and port 2 gets offset 4, and a second Add continues
        // from 8.
        offsets[port] = static_cast<int>(memory_.size());
        for (int i = 0; i < n; ++i) memory_.push_back(sample(port, freqIndex, i));
    }
    MedusanRxLineupParameters params;
    params.rxMemorySampleFrequency = fs;
    object->SetRecordingParameters(params, n, n);
    object->SetRecordingPorts(ports);
    object->SetRxPortsToMemoryIndexes(offsets);
    objects_.push_back(std::move(object));
    return *this;
}

std::vector<RecordObject*> Page::Objects()
{
    std::vector<RecordObject*> out;
    for (auto& object : objects_) {
        // The pointer is set here, not in Add, because each Add can reallocate memory_. An Add
        // made after this call leaves the returned objects on the old storage.
        object->SetPostRecordingBuffer(memory_.data());
        out.push_back(object.get());
    }
    return out;
}

int CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const XException& e) {
        return e.Code();
    } catch (const std::exception&) {
        return -2;
    }
    return -1;
}

}  // namespace RecordingBlockTest
