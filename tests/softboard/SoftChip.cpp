#include "softboard/SoftChip.h"

#include <algorithm>
#include <cstring>

namespace SoftBoard {

namespace {

constexpr uint32_t kRfStatus = 0x0003;
constexpr uint32_t kRf1Data = 0x0004;
constexpr uint32_t kRf2Data = 0x0005;
constexpr uint32_t kRunErrors = 0x0070;
constexpr uint32_t kRxMemoryUnitStatus = 0x106B;
constexpr uint32_t kControl = 0x3000;
constexpr uint32_t kAbort = 0x3001;
constexpr uint32_t kStatus = 0x3002;

constexpr uint16_t kControlEnable = 3;
constexpr uint16_t kRfBusy = 0x1;

bool InRf1(uint32_t address)
{
    return address >= 0x4000 && address < 0x5000;
}

bool InRf2(uint32_t address)
{
    return address >= 0x5000 && address < 0x10000;
}

}  // namespace

uint16_t Chip::Read(uint32_t address)
{
    if (address == kStatus) {
        if (!running_)
            return 0;
        if (runLeft_ == kForever)
            return 1;
        if (runLeft_ > 0) {
            --runLeft_;
            return 1;
        }
        Stop(true);
        return 0;
    }
    if (address == kRfStatus) {
        if (rfBusyLeft_ == kForever)
            return kRfBusy;
        if (rfBusyLeft_ > 0) {
            --rfBusyLeft_;
            return kRfBusy;
        }
        return 0;
    }
    if (InRf1(address) || InRf2(address)) {
        // The bus answers with what the data register held before; the value
        // asked for lands there once the RF bus is done.
        const uint32_t data = InRf1(address) ? kRf1Data : kRf2Data;
        const uint16_t stale = Peek(data);
        Poke(data, Peek(address));
        rfBusyLeft_ = rfBusyReads_;
        return stale;
    }
    return Peek(address);
}

void Chip::Write(uint32_t address, uint16_t value)
{
    Poke(address, value);
    if (address == kControl) {
        if (value == kControlEnable) {
            running_ = true;
            runLeft_ = runLength_;
            ++runs_;
            Poke(kRunErrors, 0);
            Poke(kRxMemoryUnitStatus, 0);
        } else {
            Stop(false);
        }
    } else if (address == kAbort && value == 0xFFFF) {
        Stop(false);
    }
}

void Chip::Stop(bool byItself)
{
    if (running_ && byItself) {
        Poke(kRunErrors, errorFlags_);
        Poke(kRxMemoryUnitStatus, rxOverflow_ ? 1 : 0);
    }
    running_ = false;
}

const Chip::Page* Chip::FindPage(uint32_t address) const
{
    const auto it = pages_.find(address / kPageWords);
    return it == pages_.end() ? nullptr : it->second.get();
}

Chip::Page& Chip::GetPage(uint32_t address)
{
    auto& page = pages_[address / kPageWords];
    if (!page)
        page = std::make_unique<Page>(Page{});
    return *page;
}

uint16_t Chip::Peek(uint32_t address) const
{
    const Page* page = FindPage(address);
    return page == nullptr ? 0 : (*page)[address % kPageWords];
}

void Chip::Poke(uint32_t address, uint16_t value)
{
    GetPage(address)[address % kPageWords] = value;
}

void Chip::PokeWords(uint32_t address, const std::vector<uint16_t>& words)
{
    WriteBlock(address, static_cast<uint32_t>(words.size()), words.data());
}

std::vector<uint16_t> Chip::PeekWords(uint32_t address, uint32_t count) const
{
    std::vector<uint16_t> words(count);
    ReadBlock(address, count, words.data());
    return words;
}

void Chip::ReadBlock(uint32_t address, uint32_t count, void* out) const
{
    auto* to = static_cast<uint8_t*>(out);
    while (count > 0) {
        const uint32_t at = address % kPageWords;
        const uint32_t n = std::min(count, kPageWords - at);
        const Page* page = FindPage(address);
        if (page == nullptr)
            std::memset(to, 0, n * 2);
        else
            std::memcpy(to, page->data() + at, n * 2);
        address += n;
        to += n * 2;
        count -= n;
    }
}

void Chip::WriteBlock(uint32_t address, uint32_t count, const void* in)
{
    const auto* from = static_cast<const uint8_t*>(in);
    while (count > 0) {
        const uint32_t at = address % kPageWords;
        const uint32_t n = std::min(count, kPageWords - at);
        std::memcpy(GetPage(address).data() + at, from, n * 2);
        address += n;
        from += n * 2;
        count -= n;
    }
}

void Chip::Reset()
{
    pages_.clear();
    running_ = false;
    rfBusyLeft_ = 0;
    ++resets_;
}

}  // namespace SoftBoard
