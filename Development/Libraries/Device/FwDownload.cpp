/*
 * Loads a firmware image into a board controller's RAM over USB control transfers and starts it.
 * The file is read as a little-endian signature word, two further bytes, then sections with an
 * 8-byte header (word count, load address) followed by that many 32-bit words; a zero word count
 * ends the list and gives the entry address, and a 4-byte stored checksum follows. A first pass
 * checks the whole layout, and a second rereads each section by its remembered offset, writes it
 * in chunks and reads each chunk back. The board must already be open, and the accessor's write
 * lock is held throughout.
 */
#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "Libraries/Device/Impl/LibUsbBoardAccessorImpl.h"
#include "Libraries/Device/LibUsbBoardAccessor.h"
#include "Libraries/Device/LibUsbError.h"
#include "Libraries/LibraryServices/ErrorSubclassWithExceptionInfo.h"
#include "Libraries/LibraryServices/RaiseError.h"

namespace Korvat::Device {

namespace {

using Korvat::Interface::ErrorSrcInfo;

constexpr uint16_t kSignature = 0x5943;  // "CY"
// A section whose word count times 4 exceeds this is refused before anything is written.
constexpr uint64_t kMaxSectionBytes = 2 * 1024 * 1024;
// Each control transfer writes, and then reads back, at most this many bytes; the read-back buffer
// is sized to it.
constexpr uint32_t kChunkBytes = 2048;
// Up to this many differing bytes are tolerated in each chunk; one more fails the load.
constexpr uint32_t kAcceptedDifferences = 3;
// The boot loader's RAM access, on the default control endpoint.
constexpr int kWriteRam = 0x40;
constexpr int kReadRam = 0xC0;
// The same request serves the write, the read-back and the start.
constexpr int kRamRequest = 0xA0;
constexpr int kTimeoutMs = 5000;
// The controller restarts into the loaded program.
constexpr std::chrono::milliseconds kStartSettle(10);

// `words` counts 32-bit words, and `data` is the file offset just past the section header, so the
// second pass can seek straight to it.
struct Section {
    uint32_t words = 0;
    uint32_t address = 0;
    std::streamoff data = 0;
};

// Example: bytes 01 02 03 04 give 0x04030201.
uint32_t Le32(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// True only if all `count` bytes arrive; a short read leaves the stream failed, so every later
// read fails too.
bool Read(std::ifstream& file, unsigned char* bytes, std::streamsize count)
{
    return static_cast<bool>(file.read(reinterpret_cast<char*>(bytes), count));
}

}  // namespace

#define FW_SRC_INFO() ErrorSrcInfo::Here(__FILE__, "FwDownload", __LINE__)

void LibUsbBoardAccessor::FwDownload(const Korvat::Id& board, const std::string& path)
{
    using Korvat::Interface::RaiseError;
    using Wrapped = Korvat::Interface::ErrorSubclassWithExceptionInfo<LibUsbError>;

    // The lock is exclusive for the whole download, so no other call under this lock interleaves
    // its transfers.
    QWriteLocker locker(&impl_->lock);
    const std::shared_ptr<LibUsbDevice> device = Listed(board, "FwDownload");
    if (!device->isOpen())
        RaiseError(services_, LibUsbUsageError(FW_SRC_INFO(), "Device is not open"));

    std::ifstream file(path, std::ios::binary);
    if (!file)
        RaiseError(services_, LibUsbUsageError(FW_SRC_INFO(), "Firmware file not found"));
    unsigned char header[4];
    // The first two bytes are combined low byte first: 0x43 then 0x59 give 0x5943.
    if (!Read(file, header, 2) || (header[0] | header[1] << 8) != kSignature)
        RaiseError(services_, LibUsbUsageError(FW_SRC_INFO(), "Firmware file has bad signature"));

    // The whole layout is checked before the controller is touched: a section
    // the buffer cannot hold or a file that ends early loads nothing.
    std::vector<Section> sections;
    uint32_t entry = 0;
    const auto truncated = [&] {
        RaiseError(services_, LibUsbUsageError(FW_SRC_INFO(), "Firmware file is truncated"));
    };
    // These two bytes are not used; only their presence is checked.
    if (!Read(file, header, 2))
        truncated();
    for (;;) {
        unsigned char sectionHeader[8];
        if (!Read(file, sectionHeader, sizeof sectionHeader))
            truncated();
        Section section{Le32(sectionHeader), Le32(sectionHeader + 4), file.tellg()};
        // A zero-word section is the terminator, and its address is where execution starts.
        if (section.words == 0) {
            entry = section.address;
            break;
        }
        // 64-bit arithmetic cannot overflow: 0x80000 words is exactly 2 MiB and is accepted, one
        // word more is refused.
        const uint64_t bytes = uint64_t{section.words} * 4;
        if (bytes > kMaxSectionBytes) {
            RaiseError(services_, LibUsbUsageError(FW_SRC_INFO(), "Firmware file has a section larger than " +
                                                                       std::to_string(kMaxSectionBytes) + " bytes"));
        }
        // Seeking alone past the end would not fail, so the section's last byte is read to prove
        // the whole section is present.
        file.seekg(static_cast<std::streamoff>(bytes) - 1, std::ios::cur);
        unsigned char last;
        if (!Read(file, &last, 1))
            truncated();
        sections.push_back(section);
    }
    unsigned char stored[4];
    if (!Read(file, stored, sizeof stored))
        truncated();

    // The checksum is the sum of all section words, wrapping modulo 2^32.
    uint32_t checksum = 0;
    std::vector<unsigned char> image;
    std::vector<unsigned char> readBack(kChunkBytes);
    for (const Section& section : sections) {
        image.resize(size_t{section.words} * 4);
        file.seekg(section.data);
        if (!Read(file, image.data(), static_cast<std::streamsize>(image.size())))
            truncated();
        for (size_t i = 0; i < image.size(); i += 4)
            checksum += Le32(&image[i]);

        // Example: a 5000-byte section goes as 2048, 2048 and 904 bytes at the section address
        // plus 0, 2048 and 4096; each address is split into its low 16 bits as value and high 16
        // bits as index.
        for (uint32_t done = 0; done < image.size(); done += kChunkBytes) {
            const uint32_t chunk = std::min<uint32_t>(kChunkBytes, static_cast<uint32_t>(image.size()) - done);
            const uint32_t address = section.address + done;
            try {
                device->controlMessage(kWriteRam, kRamRequest, address & 0xFFFF, address >> 16, &image[done],
                                       static_cast<int>(chunk), kTimeoutMs);
            } catch (const std::exception& e) {
                RaiseError(services_,
                           Wrapped(FW_SRC_INFO(), e, std::string("failed to write data to ram ") + e.what()));
            }
            int received = 0;
            try {
                received = device->controlMessage(kReadRam, kRamRequest, address & 0xFFFF, address >> 16,
                                                  readBack.data(), static_cast<int>(chunk), kTimeoutMs);
            } catch (const std::exception& e) {
                RaiseError(services_, Wrapped(FW_SRC_INFO(), e, "failed to read data from ram"));
            }
            // Bytes the controller does not send back count as differing.
            const uint32_t got = std::min<uint32_t>(chunk, static_cast<uint32_t>(std::max(received, 0)));
            // Example: with a 2048-byte chunk, 2000 bytes returned and one of them wrong give 48 +
            // 1 = 49 differences, so the load fails.
            uint32_t differences = chunk - got;
            for (uint32_t i = 0; i < got; ++i)
                differences += readBack[i] != image[done + i];
            if (differences > kAcceptedDifferences) {
                RaiseError(services_,
                           Korvat::Interface::Error(FW_SRC_INFO(), "Failed to verify data sent to RAM"));
            }
        }
    }
    file.close();
    // The checksum can only be compared once every section has been summed, which happens after
    // that section has been written and verified.
    if (Le32(stored) != checksum)
        RaiseError(services_, LibUsbUsageError(FW_SRC_INFO(), "File " + path + " has bad checksum"));

    try {
        // A zero-length write at the entry address starts the loaded program.
        device->controlMessage(kWriteRam, kRamRequest, entry & 0xFFFF, entry >> 16, nullptr, 0, kTimeoutMs);
    } catch (const std::exception& e) {
        RaiseError(services_, Wrapped(FW_SRC_INFO(), e, "failed to transfer execution to Program Entry"));
    }
    std::this_thread::sleep_for(kStartSettle);
}

#undef FW_SRC_INFO

}  // namespace Korvat::Device
