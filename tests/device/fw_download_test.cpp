/*
 * Tests the accessor's firmware download by building boot-loader images in memory, writing each to
 * one file in a temp folder and calling FwDownload on a mock board. The results are checked
 * through the control transfers the mock recorded, the RAM it holds and the error text. Text turns
 * each control into a line "type request value index length", so a whole exchange compares as one
 * string. Each test opens its board through OpenBoard before loading, except the one that checks a
 * board that is not open.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Libraries/Device/LibUsbError.h"
#include "device/LibUsbFixture.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

using MockUsb::Control;
using namespace std::string_literals;
using TestSupport::ErrorOf;

namespace {

struct Section {
    uint32_t address = 0;
    std::vector<uint32_t> words;
};

// Little-endian: 0x0123 becomes the bytes 23 01 00 00, the order Bytes also uses for the RAM the
// mock is expected to hold.
void Put32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// A boot-loader image: signature, two unused bytes, the sections, the end
// section with the entry address, and the checksum (the sum of all words
// unless given).
std::string Image(const std::vector<Section>& sections, uint32_t entry, const uint32_t* checksum = nullptr)
{
    std::string out = "CY\x01\x02";
    // The sum is a uint32_t, so it wraps: 0xFFFFFFFF plus 2 gives 1, which the checksum test
    // relies on.
    uint32_t sum = 0;
    for (const Section& section : sections) {
        Put32(out, static_cast<uint32_t>(section.words.size()));
        Put32(out, section.address);
        for (uint32_t word : section.words) {
            Put32(out, word);
            sum += word;
        }
    }
    // A section count of 0 is the end section, and the entry address follows it.
    Put32(out, 0);
    Put32(out, entry);
    Put32(out, checksum ? *checksum : sum);
    return out;
}

std::vector<uint32_t> Words(size_t count)
{
    // Each word is its index times a constant, wrapped to 32 bits, so neighbouring words differ
    // and a misplaced chunk shows up in the RAM comparison; word 0 is 0.
    std::vector<uint32_t> words(count);
    for (size_t i = 0; i < count; ++i)
        words[i] = static_cast<uint32_t>(i * 0x9E3779B9u);
    return words;
}

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
    return bytes;
}

std::string Text(const std::vector<Control>& controls)
{
    std::string text;
    char line[64];
    for (const Control& c : controls) {
        std::snprintf(line, sizeof line, "%02x %02x %04x %04x %u\n", c.requestType, c.request, c.value, c.index,
                      c.length);
        text += line;
    }
    return text;
}

class FwDownloadTest : public LibUsbTest::LibUsbAccessorTest {
protected:
    // One open mock board, its Id in `board`.
    void OpenBoard()
    {
        // The board is opened before any load, so every control the mock records comes from
        // FwDownload.
        mock = &Add(5);
        Start();
        board = List().at(0);
        accessor->Open(board);
    }
    std::string Load(const std::string& image)
    {
        // Every load overwrites the same fw.img. ErrorOf gives the thrown message, or "no error"
        // when the call returns.
        const std::string path = TestSupport::WriteFile(dir.file("fw.img"), image);
        return ErrorOf([&] { accessor->FwDownload(board, path); });
    }

    TestSupport::TempDir dir;
    MockUsb::MockBoard* mock = nullptr;
    Korvat::Id board;
};

}  // namespace

TEST_F(FwDownloadTest, ASectionGoesOutInVerifiedChunksThenTheProgramStarts)
{
    OpenBoard();
    // 1250 words are 5000 bytes, sent as chunks of 2048, 2048 and 904 bytes (5000 - 4096), each
    // written and then read back.
    const std::vector<uint32_t> words = Words(1250);  // 5000 bytes
    // The address splits into value (low 16 bits) and index (high 16): 0x1F800 gives f800 and
    // 0001, 0x20000 gives 0000 and 0002, and 0x20800 gives 0800 and 0002.
    EXPECT_EQ(Load(Image({{0x1F800, words}}, 0x0123)), "no error");
    // Write and read back at the address, +2048 and +4096 (across 64 KiB),
    // then the start request with the entry address and no data.
    EXPECT_EQ(Text(mock->Controls()), "40 a0 f800 0001 2048\n"
                                      "c0 a0 f800 0001 2048\n"
                                      "40 a0 0000 0002 2048\n"
                                      "c0 a0 0000 0002 2048\n"
                                      "40 a0 0800 0002 904\n"
                                      "c0 a0 0800 0002 904\n"
                                      "40 a0 0123 0000 0\n");
    EXPECT_EQ(mock->Ram(0x1F800, 5000), Bytes(words));
}

TEST_F(FwDownloadTest, UpToThreeDifferingBytesPerChunkPass)
{
    OpenBoard();
    for (uint32_t chunk = 1; chunk <= 3; ++chunk)
        mock->CorruptReadBack(chunk, 3);
    EXPECT_EQ(Load(Image({{0x1000, Words(1250)}}, 0)), "no error");
    // Seven controls: three writes, three read-backs and the start, so no chunk was resent.
    EXPECT_EQ(mock->Controls().size(), 7u);
}

TEST_F(FwDownloadTest, AFourthDifferenceInOneChunkStopsTheLoad)
{
    OpenBoard();
    mock->CorruptReadBack(2, 4);
    EXPECT_EQ(Load(Image({{0x1000, Words(1250)}}, 0)), "Failed to verify data sent to RAM");
    // Nothing after the second read-back, no start.
    EXPECT_EQ(mock->Controls().size(), 4u);
    EXPECT_EQ(services.ReportedCount(), 1);
}

TEST_F(FwDownloadTest, TheChecksumWrapsAndAWrongOneStartsNothing)
{
    OpenBoard();
    const uint32_t one = 1;
    // 0xFFFFFFFF + 2 wraps to 1, so a stored checksum of 1 passes and the start carries entry
    // 0x40.
    EXPECT_EQ(Load(Image({{0x10, {0xFFFFFFFFu, 2}}}, 0x40, &one)), "no error");
    EXPECT_EQ(Text(mock->Controls()).substr(Text(mock->Controls()).rfind("40 a0")), "40 a0 0040 0000 0\n");

    const uint32_t zero = 0;
    const size_t before = mock->Controls().size();
    const std::string path = dir.file("fw.img");
    EXPECT_EQ(Load(Image({{0x10, {0xFFFFFFFFu, 2}}}, 0x40, &zero)), "File " + path + " has bad checksum");
    // The section was loaded; only the start is missing.
    EXPECT_EQ(mock->Controls().size(), before + 2);
}

TEST_F(FwDownloadTest, MalformedFilesAreRefusedBeforeTheControllerIsTouched)
{
    OpenBoard();
    const std::string good = Image({{0x1000, Words(8)}}, 0);
    std::string huge = "CY\0\0"s;
    // 524289 words are 2097156 bytes, 4 over the 2097152-byte limit. The "CY\0\0" header passes
    // the signature check, so only the size is refused.
    Put32(huge, 524289);  // one word more than the buffer holds
    Put32(huge, 0);
    struct Case {
        const char* name;
        std::string image;
        std::string error;
    };
    const Case cases[] = {
        {"bad signature", "YC" + good.substr(2), "Firmware file has bad signature"},
        {"empty", "", "Firmware file has bad signature"},
        {"section too large", huge, "Firmware file has a section larger than 2097152 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.image), c.error);
    }
    // Every cut of a good image short of its end is refused.
    for (size_t length = 2; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(Load(good.substr(0, length)), "Firmware file is truncated");
    }
    EXPECT_EQ(ErrorOf([&] { accessor->FwDownload(board, dir.file("missing.img")); }), "Firmware file not found");
    // None of the refused files, nor the missing one, sent a single control.
    EXPECT_TRUE(mock->Controls().empty());
}

TEST_F(FwDownloadTest, AnImageWithoutSectionsOnlyStartsTheProgram)
{
    OpenBoard();
    EXPECT_EQ(Load(Image({}, 0x12345678)), "no error");
    // Entry 0x12345678 splits into value 5678 and index 1234, with length 0.
    EXPECT_EQ(Text(mock->Controls()), "40 a0 5678 1234 0\n");
}

TEST_F(FwDownloadTest, FailedRequestsAreWrappedWithTheirCause)
{
    struct Case {
        uint8_t stalled;
        bool sections;
        std::string prefix;
    };
    const Case cases[] = {
        {0x40, true, "failed to write data to ram libusb_control_transfer failed; libusb rc: -9 : "},
        {0xC0, true, "failed to read data from ram : "},
        {0x40, false, "failed to transfer execution to Program Entry : "},
    };
    OpenBoard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // Stalling one request type makes its transfers fail with libusb rc -9. Writes fail at the
        // first chunk, read-backs at the first check, and the start only when there are no
        // sections to load. The stall is cleared after each case, so the next case starts with a
        // working board.
        mock->StallControl(c.stalled);
        const std::string error = Load(c.sections ? Image({{0, Words(4)}}, 0) : Image({}, 0));
        EXPECT_EQ(error.substr(0, c.prefix.size()), c.prefix);
        EXPECT_NE(error.find("libusb_control_transfer failed; libusb rc: -9"), std::string::npos) << error;
        mock->StallControl(0);
    }
}

TEST_F(FwDownloadTest, ABoardThatIsNotOpenLoadsNothing)
{
    // The board is listed but never opened, so FwDownload refuses before sending any control.
    mock = &Add(5);
    Start();
    board = List().at(0);
    EXPECT_EQ(Load(Image({}, 0)), "Device is not open");
    EXPECT_TRUE(mock->Controls().empty());
}
