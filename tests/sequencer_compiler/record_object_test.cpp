// Record objects, sweep indices and their stream form.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

#include "Core/xCore/xCore.Shared/Protocol/RecBlockSweepIndex.h"
#include "Core/xCore/xCore.Shared/Protocol/RecordObject.h"
#include "Libraries/Infra/StreamSerialization.h"
#include "Libraries/ProjectUtils/XException.h"

namespace {

RecordObject MakeRecord()
{
    // The 3 and 5800.5 come back in a later test as the frequency index and the frequency.
    return RecordObject(new RecBlockSweepIndex(3, 5800.5, 2));
}

TEST(RecordObjectTest, SegmentAndMemoryIndexes)
{
    RecordObject r(new RecBlockSweepIndex(0, 1.0, 0));
    // The segment size is 0 until recording parameters are set. With three ports and 100 cycles
    // per port it becomes 300.
    EXPECT_EQ(r.GetSegmentSize(), 0u);
    r.SetRecordingPorts({3, 1, 2});
    MedusanRxLineupParameters params;
    params.globalAddress = -2;
    params.rxMemorySampleFrequency = 40.0;
    r.SetRecordingParameters(params, 64, 100);
    EXPECT_EQ(r.GetSegmentSize(), 300u);
    // globalAddress -2 is read back as the unsigned 64-bit value 0xFFFFFFFFFFFFFFFE.
    EXPECT_EQ(r.GetGlobalAddress(), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(r.GetNumberOfSamples(), 64);

    r.SetRxPortsToMemoryIndexes({{3, 200}, {1, 0}, {2, 100}});
    // Passing the map's own getter result back into the setter must leave the map intact.
    r.SetRxPortsToMemoryIndexes(r.GetRxPortsToMemoryIndexes());
    std::vector<int16_t> buffer(400);
    r.SetPostRecordingBuffer(buffer.data());
    // GetRxMemoryData points into the buffer at the port's index, so port 2 starts 100 samples in.
    EXPECT_EQ(r.GetRxMemoryData(2), buffer.data() + 100);
    EXPECT_EQ(r.GetStartRecordMemoryIndex(), 200);
    // The end index, 500, is 300 (one segment size) past the start index of 200.
    EXPECT_EQ(r.GetEndRecordMemoryIndex(), 500);

    // A port without an entry raises and gains none: index 0 would be port
    // 1's samples.
    for (const std::function<void()>& use : std::vector<std::function<void()>>{
             [&] { r.GetRxPortDataMemoryIndex(9); }, [&] { r.GetRxMemoryData(9); }}) {
        try {
            use();
            ADD_FAILURE() << "port 9 has no index";
        } catch (const XException& e) {
            // The error carries code 0xA with the port number as its reason.
            EXPECT_EQ(e.Code(), 0xAu);
            EXPECT_EQ(e.Reason(), 9);
        }
    }
    // A failed lookup must not insert an entry for the port.
    EXPECT_EQ(r.GetRxPortsToMemoryIndexes().count(9), 0u);
}

TEST(RecordObjectTest, SerialisesTo144BytesAndReadsBack)
{
    RecordObject r = MakeRecord();
    r.SetRecordingPorts({4, 7});
    r.SetRxPortsToMemoryIndexes({{4, 0}, {7, 120}});
    r.SetDeltaBetweenPorts(120);
    r.specificRecordAddress = 0x100200;
    r.SetRecordingParameters(MedusanRxLineupParameters{0x1234, 20.0}, 100, 120);
    std::ostringstream out;
    r.Serialize(out);
    // With two ports and two map entries the stream is 144 bytes. Every field reads back except
    // the post-recording buffer, which comes back null.
    EXPECT_EQ(out.str().size(), 144u);

    std::istringstream in(out.str());
    std::unique_ptr<RecordObject> back(RecordObject::Deserialize(in));
    EXPECT_EQ(back->GetSweepIndex()->GetFreqIndex(), 3);
    EXPECT_EQ(back->GetSweepIndex()->GetFreq(), 5800.5);
    EXPECT_EQ(back->GetRxPorts(), (std::vector<int>{4, 7}));
    EXPECT_EQ(back->GetRxPortsToMemoryIndexes(), r.GetRxPortsToMemoryIndexes());
    EXPECT_EQ(back->GetDeltaBetweenPorts(), 120);
    EXPECT_EQ(back->GetNumberOfSamples(), 100);
    EXPECT_EQ(back->GetCyclesPerPort(), 120);
    EXPECT_EQ(back->GetGlobalAddress(), 0x1234u);
    EXPECT_EQ(back->GetRxMemorySampleFrequency(), 20.0);
    EXPECT_EQ(back->specificRecordAddress, 0x100200u);
    EXPECT_EQ(back->GetPostRecordingBuffer(), nullptr);
}

TEST(RecordObjectTest, UnknownSweepIndexTypeIsRefused)
{
    std::ostringstream out;
    SerializeInt(out, 1);
    std::istringstream in(out.str());
    try {
        // A stream that begins with sweep index type 1 is refused, and the reason text names the
        // type.
        delete RecordObject::Deserialize(in);
        FAIL();
    } catch (const XException& e) {
        EXPECT_EQ(e.Code(), 0xE0072);
        EXPECT_EQ(e.Description(), "Bad sweep file format detected");
        EXPECT_EQ(e.ReasonDescription(), "Bad sweep index type in compiled code file: 1");
    }
}

TEST(RecordObjectTest, DamagedStreamsAreRefused)
{
    RecordObject r = MakeRecord();
    r.SetRecordingPorts({4, 7});
    r.SetRxPortsToMemoryIndexes({{4, 0}, {7, 120}});
    std::ostringstream out;
    r.Serialize(out);
    const std::string good = out.str();

    std::string hugePorts = good;
    hugePorts[32 + 5 * 8 + 7] = 0x7F;  // port count's top byte
    std::string hugeMap = good;
    hugeMap[32 + 5 * 8 + 8 + 16 + 8 + 6] = 0x7F;  // map count
    // Streams cut to 20, 100 or 143 of the 144 bytes are refused. So are streams whose port count
    // or map count has its top byte raised to 0x7F, which makes the count far larger than the
    // stream; all raise 0xE0072.
    for (const std::string& bytes : {good.substr(0, 20), good.substr(0, 100), good.substr(0, 143), hugePorts, hugeMap}) {
        SCOPED_TRACE(bytes.size());
        std::istringstream in(bytes);
        try {
            delete RecordObject::Deserialize(in);
            ADD_FAILURE() << "read";
        } catch (const XException& e) {
            EXPECT_EQ(e.Code(), 0xE0072);
        }
    }
}

TEST(RecordObjectTest, RepeatedPortKeepsItsFirstIndex)
{
    std::ostringstream out;
    // The stream is written by hand in the field order Deserialize reads: sweep index, a double,
    // three ints, delta, ports, specific address, then the map.
    RecBlockSweepIndex(0, 0.0, 0).Serialize(out);
    SerializeDouble(out, 0.0);
    for (int i = 0; i < 3; ++i)  // samples, cycles, global address
        SerializeInt(out, 0);
    std::string bytes = out.str();
    std::ostringstream rest;
    SerializeInt(rest, 0);          // delta
    SerializeSize_t(rest, 0);       // no ports
    SerializeUnsignedInt(rest, 0);  // specific address
    // The map holds two entries, both for port 5. The first index, 10, is kept and the later 20 is
    // ignored.
    SerializeSize_t(rest, 2);
    SerializeInt(rest, 5);
    SerializeInt(rest, 10);
    SerializeInt(rest, 5);
    SerializeInt(rest, 20);
    std::istringstream in(bytes + rest.str());
    std::unique_ptr<RecordObject> r(RecordObject::Deserialize(in));
    EXPECT_EQ(r->GetRxPortsToMemoryIndexes().at(5), 10);
}

TEST(SweepIndexRegistryTest, FirstFactoryForAnIdStays)
{
    ISweepIndex::SweepIndexFactory* first = ISweepIndex::GetBuilder(0);
    ASSERT_NE(first, nullptr);
    RecBlockSweepIndex::RecBlockSweeperFactory second;
    // Constructing a second factory does not change the builder stored for id 0.
    EXPECT_EQ(ISweepIndex::GetBuilder(0), first);
    // RegisterBuilder for id 1 returns false here, and id 1 still has no builder.
    EXPECT_FALSE(ISweepIndex::RegisterBuilder(&second, 1));
    EXPECT_EQ(ISweepIndex::GetBuilder(1), nullptr);
}

}  // namespace
