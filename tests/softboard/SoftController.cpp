/*
 * Simulates the board's USB controller. Execute checks a request frame's length, dispatches on the
 * opcode in byte 7 and builds a reply that starts with a 12-byte header echoing the first nine
 * request bytes. Register reads and writes go to the owned Chip, while GPIO, SRAM timing, sensor
 * registers, flash and traces live in the controller's own state. Opcodes 3, 4 and 27 only return
 * their phase, address and word count in the Outcome; Execute moves no data for them. When a test
 * sets a count claim, a reply carries that count instead of the real one.
 */
#include "softboard/SoftController.h"

#include <algorithm>
#include <cmath>

#include "Core/xCore/xCore.Shared/Protocol/WireBytes.h"

namespace SoftBoard {

namespace {

using WireBytes::Get16;
using WireBytes::Get32;
using WireBytes::Put16;
using WireBytes::Put32;

// Every request except a bulk write (opcode 2) must be exactly 288 bytes, and every reply starts
// with a 12-byte header.
constexpr std::size_t kFrameSize = 288;
constexpr std::size_t kHeader = 12;
// A bulk write holds 6-byte address/value pairs after a 20-byte head, so its largest frame is 20 +
// 6 * 82 = 512 bytes.
constexpr uint32_t kMaxBulkPairs = 82;
// Each trace record in a reply is 64 format bytes followed by 32-bit severity and value words: 64
// + 4 + 4 = 76.
constexpr std::size_t kTraceRecordBytes = 76;

}  // namespace

// The flash starts fully erased: 4 * 16 * 256 = 16384 bytes of 0xFF.
Controller::Controller() : flash_(kFlashSectors * kFlashPagesPerSector * kFlashPageBytes, 0xFF)
{
}

Controller::Phase Controller::PhaseOf(uint8_t opcode)
{
    switch (opcode) {
    case 3:
        return Phase::Out;
    case 4:
    case 27:
        return Phase::In;
    default:
        return Phase::None;
    }
}

// Pads the reply with zeros to at least 12 bytes, so a short replyLength still yields a full
// header.
std::vector<uint8_t> Controller::Header(const uint8_t* frame, std::size_t replyLength) const
{
    std::vector<uint8_t> reply(std::max(replyLength, kHeader), 0);
    // Id, frame mark and opcode echoed; the host reads only the id.
    std::copy(frame, frame + 9, reply.begin());
    // Byte 9 set marks an accepted request; Refuse clears it and puts its code in byte 10.
    reply[9] = 1;
    reply[10] = 0;
    // Byte 11 shows whether trace records are still queued. Traces builds its header after
    // removing the records it sends, so the reply that empties the queue shows 0.
    reply[11] = traces_.empty() ? 0 : 1;
    return reply;
}

std::vector<uint8_t> Controller::Refuse(const uint8_t* frame, uint8_t code) const
{
    std::vector<uint8_t> reply = Header(frame, kHeader);
    reply[9] = 0;
    reply[10] = code;
    return reply;
}

Controller::Outcome Controller::Execute(const uint8_t* frame, std::size_t length)
{
    Outcome out;
    const uint8_t opcode = frame[7];
    out.phase = PhaseOf(opcode);
    // The phase fields are filled before the length check, so a refused DMA frame still reports
    // its phase, address and word count.
    if (out.phase != Phase::None) {
        out.address = Get32(frame + 12);
        out.words = Get32(frame + 16);
    }
    // A bulk write's length must match its pair count exactly: 3 pairs need 20 + 18 = 38 bytes.
    // Any other opcode, unknown ones included, must be 288 bytes, so a short unknown frame is
    // refused as kBadFrame, not kUnknownOpcode.
    bool frameOk = length == kFrameSize;
    if (opcode == 2) {
        const uint32_t pairs = Get32(frame + 12);
        frameOk = pairs >= 1 && pairs <= kMaxBulkPairs && length == 20 + 6 * pairs;
    }
    if (!frameOk) {
        out.reply = Refuse(frame, kBadFrame);
        return out;
    }

    switch (opcode) {
    case 0:
        chip_.Write(Get32(frame + 12), Get16(frame + 16));
        out.reply = Header(frame, kHeader);
        break;
    case 1:
        // The 14-byte reply carries the value in bytes 12 and 13, read through Chip::Read so the
        // chip's read side effects apply.
        out.reply = Header(frame, 14);
        Put16(out.reply.data() + 12, chip_.Read(Get32(frame + 12)));
        break;
    case 2:
        // The pairs start at byte 20, each a 32-bit address then a 16-bit value, and are written
        // in frame order.
        for (uint32_t i = 0, n = Get32(frame + 12); i < n; ++i)
            chip_.Write(Get32(frame + 20 + 6 * i), Get16(frame + 24 + 6 * i));
        out.reply = Header(frame, kHeader);
        break;
    // These opcodes are only acknowledged here; for 3, 4 and 27 the caller moves the data using
    // out.address and out.words.
    case 3:
    case 4:
    case 27:
    case 10:
        out.reply = Header(frame, kHeader);
        break;
    case 5:
    case 6:
        // Opcode 5 sets a pin's direction, opcode 6 its value.
        SetGpio(frame, opcode == 5, out.reply);
        break;
    case 7:
        if (frame[12] >= kGpioPins) {
            out.reply = Refuse(frame, kBadPin);
        } else {
            out.reply = Header(frame, 13);
            out.reply[12] = gpio_[frame[12]].value;
        }
        break;
    case 8:
        mapping_ = frame[12];
        out.reply = Header(frame, kHeader);
        break;
    case 9:
        I2c(frame, out.reply);
        break;
    case 11:
        // Bytes 12 to 19 of the request become the 8 SRAM timing bytes.
        std::copy(frame + 12, frame + 20, sram_.begin());
        out.reply = Header(frame, kHeader);
        break;
    case 12:
        // Only controller state is cleared; the chip, flash, traces and sensor registers stay as
        // they are.
        gpio_ = {};
        mapping_ = 0;
        sram_ = {};
        ++controllerResets_;
        out.reply = Header(frame, kHeader);
        break;
    case 13: {
        // 146 = 12 header + 6 bytes of version numbers + two 64-byte text fields. Longer texts are
        // cut to 64 bytes, and shorter ones leave zero bytes.
        out.reply = Header(frame, 146);
        uint8_t* r = out.reply.data();
        r[12] = firmware_.major;
        r[13] = firmware_.minor;
        Put16(r + 14, firmware_.build);
        Put16(r + 16, firmware_.vendor);
        std::copy_n(firmware_.text1.begin(), std::min<std::size_t>(firmware_.text1.size(), 64), r + 18);
        std::copy_n(firmware_.text2.begin(), std::min<std::size_t>(firmware_.text2.size(), 64), r + 82);
        break;
    }
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        Flash(frame, out.reply);
        break;
    case 25:
        Traces(frame, out.reply);
        break;
    default:
        out.reply = Refuse(frame, kUnknownOpcode);
        break;
    }
    return out;
}

void Controller::SetGpio(const uint8_t* frame, bool direction, std::vector<uint8_t>& reply)
{
    const uint8_t number = frame[12];
    if (number >= kGpioPins) {
        reply = Refuse(frame, kBadPin);
        return;
    }
    // Either write can complete the reset condition. Setting value 0 and then direction output
    // resets the chip on the second call, and every later write of this pin while both still hold
    // resets it again.
    Pin& pin = gpio_[number];
    (direction ? pin.direction : pin.value) = frame[13];
    // The chip is held in reset while its line is driven low.
    if (number == chipResetPin_ && pin.direction == kOutput && pin.value == 0)
        chip_.Reset();
    reply = Header(frame, kHeader);
}

void Controller::SetTemperature(double celsius)
{
    // Rounds to 1/256 degree and stores the two's-complement pattern: -1.5 degrees gives -384,
    // which reads as 0xFE80.
    sensor_[0] = static_cast<uint16_t>(static_cast<int16_t>(std::lround(celsius * 256.0)));
}

void Controller::I2c(const uint8_t* frame, std::vector<uint8_t>& reply)
{
    // Frame layout: read flag at 12, preamble length at 13, preamble from 14 (at most 13 bytes),
    // data length at 27, data from 28.
    const bool read = frame[12] != 0;
    const uint8_t size = frame[13];
    const uint8_t* preamble = frame + 14;
    const uint8_t length = frame[27];
    const uint8_t* data = frame + 28;
    // The sensor answers its own address only; a read ends with the read
    // address. Its registers are two bytes, most significant first.
    const bool addressed = size >= 2 && size <= 13 && preamble[0] == kSensorWrite && preamble[1] < kSensorRegisters;
    if (!addressed || (read && preamble[size - 1] != kSensorRead)) {
        reply = Refuse(frame, kI2cNack);
        return;
    }
    const uint8_t reg = preamble[1];
    if (!read) {
        // Register 0 is the measurement and cannot be written.
        if (length >= 2 && reg != 0)
            sensor_[reg] = static_cast<uint16_t>((data[0] << 8) | data[1]);
        // A write with fewer than two data bytes, or to register 0, changes nothing but still gets
        // an accepting 13-byte reply.
        reply = Header(frame, 13);
        return;
    }
    // Without a claim, the count is the smallest of the asked length, the sensor's stop point and
    // 2. For example, asking for 4 bytes with sensorReadBytes_ at 1 returns 1 byte.
    const uint8_t count = i2cClaim_.value_or(std::min<uint8_t>(length, std::min<uint8_t>(sensorReadBytes_, 2)));
    reply = Header(frame, 13u + count);
    reply[12] = count;
    // Bytes past the register's two read 0xEE, so a claim of 5 returns the two register bytes
    // followed by three 0xEE.
    std::fill(reply.begin() + 13, reply.end(), uint8_t{0xEE});
    const uint16_t value = sensor_[reg];
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    std::copy(bytes, bytes + std::min<uint8_t>(count, 2), reply.begin() + 13);
}

std::size_t Controller::FlashPage(uint32_t sector, uint32_t page) const
{
    // An out-of-range sector or page maps to flash_.size(), which callers treat as a bad address.
    // Sector 1, page 2 maps to (16 + 2) * 256 = 4608.
    if (sector >= kFlashSectors || page >= kFlashPagesPerSector)
        return flash_.size();
    return (sector * kFlashPagesPerSector + page) * kFlashPageBytes;
}

void Controller::Flash(const uint8_t* frame, std::vector<uint8_t>& reply)
{
    const uint8_t opcode = frame[7];
    const uint32_t w12 = Get32(frame + 12);
    const uint32_t w16 = Get32(frame + 16);
    const uint32_t w20 = Get32(frame + 20);
    const uint32_t w24 = Get32(frame + 24);
    switch (opcode) {
    case 16:  // erase sector w12
        if (w12 >= kFlashSectors) {
            reply = Refuse(frame, kBadFlashAddress);
            return;
        }
        std::fill_n(flash_.begin() + FlashPage(w12, 0), kFlashPagesPerSector * kFlashPageBytes, uint8_t{0xFF});
        reply = Header(frame, kHeader);
        return;
    case 17: {  // read: offset w12, page w16, sector w20
        const std::size_t at = FlashPage(w20, w16);
        // An offset equal to the page size is accepted and returns only the header. Otherwise the
        // reply holds the page from the offset to its end: offset 200 returns 56 bytes.
        if (at >= flash_.size() || w12 > kFlashPageBytes) {
            reply = Refuse(frame, kBadFlashAddress);
            return;
        }
        reply = Header(frame, kHeader + kFlashPageBytes - w12);
        std::copy_n(flash_.begin() + at + w12, kFlashPageBytes - w12, reply.begin() + kHeader);
        return;
    }
    case 18: {  // write: offset w12, page w16, sector w20, byte count w24
        const std::size_t at = FlashPage(w20, w16);
        // The byte count must be a whole page, even though only 256 minus the offset bytes, taken
        // from frame byte 28 on, are programmed.
        if (at >= flash_.size() || w12 >= kFlashPageBytes || w24 != kFlashPageBytes) {
            reply = Refuse(frame, kBadFlashAddress);
            return;
        }
        // Programming only clears bits; what passes the page end is dropped.
        for (uint32_t i = 0; i < kFlashPageBytes - w12; ++i)
            flash_[at + w12 + i] &= frame[28 + i];
        reply = Header(frame, 20);
        return;
    }
    case 19:  // status: size at 12, busy word at 24
        // The busy word is always 0, so the flash never reports itself busy.
        reply = Header(frame, 28);
        Put32(reply.data() + 12, static_cast<uint32_t>(flash_.size()));
        Put32(reply.data() + 24, 0);
        return;
    case 20:
        // The four words are only stored, for FlashConfiguration to return; nothing here applies
        // them.
        flashConfig_ = {w12, w16, w20, w24};
        reply = Header(frame, kHeader);
        return;
    default:  // 21: erase chip
        std::fill(flash_.begin(), flash_.end(), uint8_t{0xFF});
        reply = Header(frame, kHeader);
        return;
    }
}

void Controller::Traces(const uint8_t* frame, std::vector<uint8_t>& reply)
{
    // Sends at most 64 queued records, oldest first, and removes them. With 70 queued, the reply
    // holds 64 and byte 11 still shows 1 because 6 remain.
    const std::size_t sent = std::min<std::size_t>(traces_.size(), kMaxTraceRecords);
    std::vector<ControllerTrace> records(traces_.begin(), traces_.begin() + static_cast<std::ptrdiff_t>(sent));
    traces_.erase(traces_.begin(), traces_.begin() + static_cast<std::ptrdiff_t>(sent));
    reply = Header(frame, 16 + kTraceRecordBytes * sent);
    // With a claim set, the count word carries the claim while only `sent` records follow.
    Put32(reply.data() + 12, traceClaim_.value_or(static_cast<uint32_t>(sent)));
    for (std::size_t i = 0; i < sent; ++i) {
        uint8_t* at = reply.data() + 16 + kTraceRecordBytes * i;
        // A format of 64 or more bytes fills its field with no terminating zero.
        std::copy_n(records[i].format.begin(), std::min<std::size_t>(records[i].format.size(), 64), at);
        Put32(at + 64, records[i].severity);
        Put32(at + 68, records[i].value);
    }
}

}  // namespace SoftBoard
