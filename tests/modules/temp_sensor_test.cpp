// The board temperature sensor read and written through the software board's
// I2C request, from a module the instrument model built from its row.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Core/xCore/xCore.Shared/Modules/TempSensorModule.h"
#include "Libraries/ProjectUtils/XException.h"
#include "model/RaisedBy.h"
#include "modules/ChipRig.h"

namespace {

using ModelTest::Raised;
using ModelTest::RaisedBy;

// An I2C request frame as the board received it.
struct I2cFrame {
    explicit I2cFrame(const std::vector<uint8_t>& f)
        : opcode(f.at(7)), isRead(f.at(12)), preamble(f.begin() + 14, f.begin() + 14 + f.at(13)), count(f.at(27)),
          data(f.begin() + 28, f.begin() + 28 + f.at(27))
    {
    }
    uint8_t opcode;
    uint8_t isRead;
    std::vector<uint8_t> preamble;
    uint8_t count;
    std::vector<uint8_t> data;
};

// The sensor "T_sensor" on board "Chip", beside the chip module.
class TempSensorTest : public testing::Test {
protected:
    TempSensorModule& Build(const std::string& address = "Medusan:Chip:0")
    {
        rig.rows.modules.push_back(ChipTest::ModuleRow("T_sensor", "TempSensorModule", "", address));
        rig.Build();
        return rig.Module<TempSensorModule>("T_sensor");
    }
    TempSensorModule& Connected()
    {
        TempSensorModule& sensor = Build();
        rig.Connect();
        return sensor;
    }
    SoftBoard::Board& Board() { return rig.Board("uid-1"); }
    std::vector<I2cFrame> Frames()
    {
        std::vector<I2cFrame> frames;
        for (const std::vector<uint8_t>& f : rig.bus.Frames())
            frames.emplace_back(f);
        return frames;
    }

    ChipTest::ChipRig rig;
};

TEST_F(TempSensorTest, ReadsRegisterZeroAsTwosComplementSixteenthsOfADegree)
{
    TempSensorModule& sensor = Connected();
    EXPECT_FALSE(sensor.Initialize());

    struct Case {
        uint16_t bytes;
        double celsius;
    };
    for (const Case& c : {Case{0x1980, 25.5}, Case{0x0010, 0.0625}, Case{0xFF80, -0.5}, Case{0xE700, -25.0},
                          Case{0x8000, -128.0}, Case{0x7FFF, 127.99609375}, Case{0x0000, 0.0}}) {
        SCOPED_TRACE(c.celsius);
        Board().GetController().SetTemperature(c.celsius);
        ASSERT_EQ(Board().GetController().SensorRegister(0), c.bytes);
        rig.bus.ClearLog();
        double celsius = 1000.0;
        PILFunc il = sensor.Read(celsius);
        EXPECT_EQ(celsius, c.celsius);
        ASSERT_TRUE(il);
        EXPECT_EQ(il->GetFuncTag(), "PILFunc TempSensorModule::Read(double&)");
        EXPECT_EQ(il->GetCommands().Count(), 0);

        const std::vector<I2cFrame> frames = Frames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].opcode, 9);
        EXPECT_EQ(frames[0].isRead, 1);
        EXPECT_EQ(frames[0].preamble, (std::vector<uint8_t>{0x90, 0x00, 0x00, 0x91}));
        EXPECT_EQ(frames[0].count, 64);
        EXPECT_EQ(frames[0].data, std::vector<uint8_t>(64, 0));
    }
}

TEST_F(TempSensorTest, WritesARegisterMostSignificantByteFirstAndReadsItBack)
{
    TempSensorModule& sensor = Connected();
    sensor.Write(3, 0x1234);
    const std::vector<I2cFrame> frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].isRead, 0);
    EXPECT_EQ(frames[0].preamble, (std::vector<uint8_t>{0x90, 0x03}));
    EXPECT_EQ(frames[0].count, 2);
    EXPECT_EQ(frames[0].data, (std::vector<uint8_t>{0x12, 0x34}));
    EXPECT_EQ(Board().GetController().SensorRegister(3), 0x1234);

    rig.bus.ClearLog();
    uint8_t msb = 0;
    uint8_t lsb = 0;
    sensor.Read(3, msb, lsb);
    EXPECT_EQ(msb, 0x12);
    EXPECT_EQ(lsb, 0x34);
    EXPECT_EQ(Frames().at(0).preamble, (std::vector<uint8_t>{0x90, 0x03, 0x03, 0x91}));
}

// A failed read is an error, never a temperature of 0; a failed write stays
// silent, as nothing reads it back.
TEST_F(TempSensorTest, AReadTheBoardDoesNotCompleteRaises)
{
    TempSensorModule& sensor = Connected();
    Board().GetController().SetTemperature(25.5);
    uint8_t msb = 0xAA;
    uint8_t lsb = 0xAA;
    // Register 5 does not exist: the sensor does not acknowledge.
    EXPECT_EQ(RaisedBy([&] { sensor.Read(5, msb, lsb); }).code, 0x10003u);
    EXPECT_EQ(msb, 0xAA);

    SoftBoard::Fault refuse;
    refuse.opcode = 9;
    refuse.code = SoftBoard::Controller::kI2cNack;
    Board().AddFault(refuse);
    double celsius = 1000.0;
    const Raised raised = RaisedBy([&] { sensor.Read(celsius); });
    EXPECT_EQ(raised.code, 0x10003u);
    EXPECT_NE(raised.reasonText.find("T_sensor"), std::string::npos) << raised.reasonText;
    EXPECT_EQ(celsius, 1000.0);
    EXPECT_EQ(RaisedBy([&] { sensor.Write(3, 0x1234); }).code, 0u);
}

// A read the board completes with fewer bytes than the register holds: the
// missing bytes would read as zeros (0 bytes: 0.0 degrees, 1 byte: 25.0
// instead of 25.5), so it is an error and no value is set.
TEST_F(TempSensorTest, AReadReturningFewerThanTwoBytesRaisesAndSetsNoValue)
{
    TempSensorModule& sensor = Connected();
    Board().GetController().SetTemperature(25.5);
    for (uint8_t bytes : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(bytes));
        Board().GetController().SetSensorReadBytes(bytes);
        double celsius = 1000.0;
        const Raised raised = RaisedBy([&] { sensor.Read(celsius); });
        EXPECT_EQ(raised.code, 0x10003u);
        EXPECT_NE(raised.reasonText.find(std::to_string(bytes) + " of 2 bytes"), std::string::npos)
            << raised.reasonText;
        EXPECT_EQ(celsius, 1000.0);
        uint8_t msb = 0xAA;
        uint8_t lsb = 0xAA;
        EXPECT_EQ(RaisedBy([&] { sensor.Read(0, msb, lsb); }).code, 0x10003u);
        EXPECT_EQ(msb, 0xAA);
        EXPECT_EQ(lsb, 0xAA);
    }
    Board().GetController().SetSensorReadBytes(2);
    double celsius = 0.0;
    sensor.Read(celsius);
    EXPECT_EQ(celsius, 25.5);
}

TEST_F(TempSensorTest, ASensorOnABoardNotConnectedRefusesNamingTheBoard)
{
    TempSensorModule& sensor = Build("Medusan:Far:0");
    double celsius = 0.0;
    // Before the model is bound, and after, with its board missing.
    EXPECT_EQ(RaisedBy([&] { sensor.Read(celsius); }).code, 0xE002Au);
    rig.Connect();
    for (const std::function<void()>& op : std::vector<std::function<void()>>{
             [&] { sensor.Read(celsius); }, [&] { sensor.Write(1, 2); }}) {
        const Raised raised = RaisedBy(op);
        EXPECT_EQ(raised.code, 0xE002Au);
        EXPECT_NE(raised.reasonText.find("board Far is not connected"), std::string::npos) << raised.reasonText;
    }
    EXPECT_TRUE(rig.bus.Frames().empty());
}

}  // namespace
