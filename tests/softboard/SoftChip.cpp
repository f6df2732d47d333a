/*
 * The software chip: a sparse, paged word memory that the host reaches through Read and Write,
 * where some registers have side effects. Writing the enable value to the control register starts
 * a run. Status reads then either count down a set run length or, in interpreting mode, drive an
 * interpreter over program memory with a cycle credit granted per host exchange. Writing the
 * recording start register synthesizes the scene's tones into receive memory, and reads in the RF
 * windows return the data register's previous content while setting a busy countdown.
 */
#include "softboard/SoftChip.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace SoftBoard {

namespace {

constexpr uint32_t kRfStatus = 0x0003;
constexpr uint32_t kRf1Data = 0x0004;
constexpr uint32_t kRf2Data = 0x0005;
constexpr uint32_t kRunErrors = 0x0070;
constexpr uint32_t kSamplesLo = 0x1004;
constexpr uint32_t kSamplesHi = 0x1005;
constexpr uint32_t kRecordingStart = 0x1012;
constexpr uint32_t kActiveStreamsLo = 0x1040;
constexpr uint32_t kActiveStreamsHi = 0x1041;
constexpr uint32_t kStartAddressLo = 0x1060;
constexpr uint32_t kStartAddressHi = 0x1061;
constexpr uint32_t kAddressIncrementLo = 0x1062;
constexpr uint32_t kAddressIncrementHi = 0x1063;
constexpr uint32_t kStreamWordsLo = 0x1064;
constexpr uint32_t kStreamWordsHi = 0x1065;
constexpr uint32_t kMemoryUnitMode = 0x1068;
constexpr uint32_t kMemoryUnitShift = 0x1069;
constexpr uint32_t kActiveStreamCount = 0x106A;
constexpr uint32_t kRxMemoryUnitStatus = 0x106B;
constexpr uint32_t kControl = 0x3000;
constexpr uint32_t kAbort = 0x3001;
constexpr uint32_t kStatus = 0x3002;
constexpr uint32_t kProgramCounter = 0x3003;
constexpr uint32_t kDestBase = 0x3012;
constexpr uint32_t kCounter1 = 0x3090;
constexpr uint32_t kCounter1Step = 0x3091;
constexpr uint32_t kCounter1Compare = 0x3092;
constexpr uint32_t kLogicValue = 0x3098;
constexpr uint32_t kLogicUpper = 0x3099;
constexpr uint32_t kLogicLower = 0x309A;
// Bank bases in words: each instruction takes four words at kProgramMemory + 4 * index, and
// records must stay below kRxMemoryWords words past kRxMemory.
constexpr uint32_t kProgramMemory = 0x40000;
constexpr uint32_t kParamMemory = 0x80000;
constexpr uint32_t kRxMemory = 0x100000;
constexpr uint32_t kRxMemoryWords = 0x80000;
// Record scans 24 stream bits, matching the 24-bit mask that wide() assembles from the low word
// and the low byte of the high word.
constexpr unsigned kStreams = 24;

// These two lines are computed from registers; every other line reads as set unless HoldLineClear
// has cleared it.
constexpr unsigned kLineLogicOut = 15;
constexpr unsigned kLineCount1 = 20;
constexpr uint16_t kStackOverflow = 0x04;
constexpr uint16_t kStackUnderrun = 0x08;

// Only this exact value starts a run; any other write to the control register stops it.
constexpr uint16_t kControlEnable = 3;
constexpr uint16_t kRfBusy = 0x1;
constexpr uint16_t kModeNotDecimatedAdc0 = 0x1;
constexpr uint16_t kModeAdding = 0x2;
constexpr uint16_t kMemoryUnitOverflow = 0x1;

bool InRf1(uint32_t address)
{
    return address >= 0x4000 && address < 0x5000;
}

bool InRf2(uint32_t address)
{
    return address >= 0x5000 && address < 0x10000;
}

// The lineup swaps the middle two of every four ports; the swap is its own
// inverse.
int StreamPort(unsigned stream)
{
    // Example: stream 5 gives k = 1 and port 6, stream 6 gives port 5, and streams 4 and 7 keep
    // their numbers.
    const unsigned k = stream % 4;
    return static_cast<int>(k == 1 ? stream + 1 : k == 2 ? stream - 1 : stream);
}

}  // namespace

// Gives the program index of the instruction that last wrote `address` in the current run. Host
// writes are not recorded, and Start clears the table.
std::optional<uint32_t> RecordingContext::LastWrite(uint32_t address) const
{
    const auto it = chip.lastWrite_.find(address);
    if (it == chip.lastWrite_.end())
        return std::nullopt;
    return it->second;
}

// In interpreting mode every read first advances the program, and status simply mirrors running_.
// Otherwise status counts down runLeft_: with a run length of 2, the reads give 1, 1, then 0, and
// Stop(true) publishes the configured flags.
uint16_t Chip::Read(uint32_t address)
{
    if (interpreting_) {
        Advance();
        if (address == kStatus)
            return running_ ? 1 : 0;
    }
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
    // RF status reports busy for rfBusyLeft_ reads, and each RF window read reloads that count
    // from rfBusyReads_.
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
        Poke(data, Answer(address));
        rfBusyLeft_ = rfBusyReads_;
        return stale;
    }
    return Answer(address);
}

// Replaces any earlier script for the address and restarts it from its first value.
void Chip::ScriptReads(uint32_t address, std::vector<uint16_t> values)
{
    scripts_[address] = std::move(values);
    scriptNext_[address] = 0;
}

// Scripted values are handed out in order and the last one repeats: a script {5, 7} reads 5, 7, 7,
// and so on. A missing or empty script falls back to memory.
uint16_t Chip::Answer(uint32_t address)
{
    const auto it = scripts_.find(address);
    if (it == scripts_.end() || it->second.empty())
        return Peek(address);
    std::size_t& next = scriptNext_[address];
    const uint16_t value = it->second[std::min(next, it->second.size() - 1)];
    ++next;
    return value;
}

// Memory is stored before the side effects run. A control write other than enable, or an abort
// write of 0xFFFF, stops the run without publishing flags. In interpreting mode the write also
// resets the runaway counter.
void Chip::Write(uint32_t address, uint16_t value)
{
    if (interpreting_) {
        Advance();
        sinceWrite_ = 0;
    }
    Poke(address, value);
    Written(address, value);
    if (address == kControl) {
        if (value == kControlEnable) {
            Start();
        } else {
            Stop(false);
        }
    } else if (address == kAbort && value == 0xFFFF) {
        Stop(false);
    }
}

// The start index comes from the program counter register, so the host sets it before enabling.
// The run's error and overflow registers, stack, failure and last-write table are all cleared.
void Chip::Start()
{
    running_ = true;
    runLeft_ = runLength_;
    ++runs_;
    Poke(kRunErrors, 0);
    Poke(kRxMemoryUnitStatus, 0);
    pc_ = Peek(kProgramCounter);
    mask_ = 0;
    sourceBase_ = 0;
    waitLeft_ = 0;
    credit_ = 0;
    cycles_ = 0;
    sinceWrite_ = 0;
    stack_.clear();
    failure_.clear();
    lastWrite_.clear();
}

// Only the status countdown reaching zero in a counted run copies errorFlags_ and rxOverflow_ into
// the registers; a stop by the host leaves them as Start cleared them.
void Chip::Stop(bool byItself)
{
    // An interpreted run leaves the flags its program and stack set.
    if (running_ && byItself && !interpreting_) {
        Poke(kRunErrors, errorFlags_);
        Poke(kRxMemoryUnitStatus, rxOverflow_ ? 1 : 0);
    }
    running_ = false;
}

// Pages are keyed by address / kPageWords. FindPage never allocates, so Peek of an untouched
// address reads 0 without creating a page.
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

// Copies one page at a time: n runs to the end of the current page, and absent pages read as
// zeros. Words are copied in native byte order, two bytes each.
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

// Allocates pages as needed and, unlike Write, runs no register side effects; PokeWords goes
// through here too.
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

void Chip::HoldLineClear(unsigned line, bool clear)
{
    // Lines are taken modulo 32, so only the 32 lines that Condition scans can be held clear.
    const uint32_t bit = 1u << (line & 31);
    heldClear_ = clear ? heldClear_ | bit : heldClear_ & ~bit;
}

void Chip::Fail(const std::string& why)
{
    failure_ = why;
    running_ = false;
}

// Example for the logic line: with lower 10 and upper 20, a value of 20 reads set and a value of
// 10 reads clear.
bool Chip::Line(unsigned line) const
{
    if (line == kLineLogicOut) {
        const uint16_t v = Peek(kLogicValue);
        return Peek(kLogicLower) < v && v <= Peek(kLogicUpper);
    }
    if (line == kLineCount1)
        return Peek(kCounter1) == Peek(kCounter1Compare);
    return (heldClear_ & (1u << line)) == 0;
}

// Every selected line must be set; an empty mask holds.
bool Chip::Condition() const
{
    for (unsigned line = 0; line < 32; ++line)
        if ((mask_ & (1u << line)) != 0 && !Line(line))
            return false;
    return true;
}

// Records the writing instruction for LastWrite and runs the counter and recording side effects,
// but it neither starts nor stops a run and does not reset the runaway counter.
void Chip::ProgramWrite(uint32_t address, uint16_t value)
{
    Poke(address, value);
    lastWrite_[address] = pc_;
    Written(address, value);
}

// Each write to the step register adds its value to counter 1, wrapping at 16 bits.
void Chip::Written(uint32_t address, uint16_t value)
{
    if (address == kCounter1Step)
        Poke(kCounter1, static_cast<uint16_t>(Peek(kCounter1) + value));
    else if (address == kRecordingStart && (value == 1 || value == 2))
        Record();
}

// The whole record lands at its start: the memory unit is done long before
// the recording's wait is.
void Chip::Record()
{
    // Example: lo 0x0010 with hi 0x0102 gives 0x020010, because only the low byte of hi counts.
    auto wide = [this](uint32_t lo, uint32_t hi) { return Peek(lo) | (Peek(hi) & 0xFFu) << 16; };
    const uint32_t samples = Peek(kSamplesLo) | static_cast<uint32_t>(Peek(kSamplesHi)) << 16;
    // The lineup's abort starts a record of no samples.
    if (!scene_ || samples == 0)
        return;
    const uint16_t mode = Peek(kMemoryUnitMode);
    const uint32_t increment = wide(kAddressIncrementLo, kAddressIncrementHi);
    if ((mode & kModeNotDecimatedAdc0) != 0 || increment != 1) {
        Fail("recording: only decimated ADC0 records are modelled (memory unit mode " + std::to_string(mode) +
             ", address increment " + std::to_string(increment) + ")");
        return;
    }
    const uint32_t streams = wide(kActiveStreamsLo, kActiveStreamsHi);
    // The announced count is 5 bits and must match the selected bits: a mask of 0b1011 needs a
    // count of 3.
    const unsigned count = Peek(kActiveStreamCount) & 0x1Fu;
    if (static_cast<unsigned>(std::popcount(streams)) != count) {
        Fail("recording: " + std::to_string(count) + " active streams announced, " +
             std::to_string(std::popcount(streams)) + " selected");
        return;
    }
    const uint32_t start = wide(kStartAddressLo, kStartAddressHi);
    const uint32_t perStream = wide(kStreamWordsLo, kStreamWordsHi);
    const bool adding = (mode & kModeAdding) != 0;
    // The shift field is 4 bits; a shift of 3 scales samples by 1/8.
    const double scale = std::ldexp(1.0, -static_cast<int>(Peek(kMemoryUnitShift) & 0xFu));
    // Selected streams are laid out back to back in stream order. Example: start 0, 100 words per
    // stream, and streams 0 and 2 selected give blocks at 0 and 100.
    uint32_t rank = 0;
    for (unsigned stream = 0; stream < kStreams; ++stream) {
        if ((streams >> stream & 1u) == 0)
            continue;
        const int port = StreamPort(stream);
        // The scene is asked once for each selected stream and may use LastWrite through the
        // context to see what the program configured.
        const auto tone = scene_(RecordingContext{*this, start, port});
        if (!tone) {
            Fail("recording: the scene has no tone for port " + std::to_string(port) + " of the record at " +
                 std::to_string(start));
            return;
        }
        const double a = std::abs(tone->amplitude);
        const double phi = std::arg(tone->amplitude);
        const uint32_t first = start + rank++ * perStream;
        for (uint32_t i = 0; i < perStream; ++i) {
            const uint32_t at = first + i;
            // Each stream stops at the end of receive memory and sets the overflow bit; any later
            // streams are still attempted.
            if (at >= kRxMemoryWords) {
                Poke(kRxMemoryUnitStatus, Peek(kRxMemoryUnitStatus) | kMemoryUnitOverflow);
                break;
            }
            // Whole cycles taken out first keep the phase exact over long
            // streams.
            const double turns = tone->cyclesPerSample * i;
            const double x = a * std::cos(2 * std::numbers::pi * (turns - std::floor(turns)) + phi) * scale;
            // The sample is clamped to the int16 range. In adding mode the old signed content is
            // added, and the sum is stored truncated to 16 bits.
            int32_t v = static_cast<int32_t>(std::clamp(std::lround(x), -32768l, 32767l));
            if (adding)
                v += static_cast<int16_t>(Peek(kRxMemory + at));
            Poke(kRxMemory + at, static_cast<uint16_t>(v));
        }
    }
}

void Chip::Advance()
{
    if (!running_)
        return;
    // Each host exchange grants cyclesPerExchange cycles. A timed wait consumes credit in bulk:
    // with 10 credit and 25 cycles left to wait, 15 remain. Every instruction costs at least one
    // cycle, so the loop ends once credit runs out.
    credit_ += settings_.cyclesPerExchange;
    while (running_ && credit_ > 0) {
        uint32_t cost = 0;
        if (waitLeft_ > 0) {
            const uint64_t n = std::min<uint64_t>(waitLeft_, static_cast<uint64_t>(credit_));
            waitLeft_ -= n;
            cost = static_cast<uint32_t>(n);
        } else {
            cost = Step();
        }
        credit_ -= cost;
        cycles_ += cost;
        sinceWrite_ += cost;
        // sinceWrite_ counts cycles since the host's last write; going past the budget fails the
        // run and records the reason.
        if (running_ && sinceWrite_ > settings_.budget)
            Fail("runaway: more than " + std::to_string(settings_.budget) +
                 " cycles since the host's last write, at index " + std::to_string(pc_));
    }
}

// Executes the instruction at the program counter; returns its cycles (a timed
// wait's count is left in waitLeft_).
uint32_t Chip::Step()
{
    // Publishes the current index so the host can read where the program is.
    Poke(kProgramCounter, pc_);
    uint64_t w = 0;
    // Word i of the instruction supplies bits 16i to 16i+15. The top 16 bits must be zero and the
    // opcode must be at most 6.
    for (uint32_t i = 0; i < 4; ++i)
        w |= static_cast<uint64_t>(Peek(kProgramMemory + 4u * pc_ + i)) << (16 * i);
    auto bits = [w](unsigned from, unsigned n) { return static_cast<uint32_t>((w >> from) & ((1ull << n) - 1)); };
    const uint32_t opcode = bits(0, 4);
    if ((w >> 48) != 0 || opcode > 6) {
        Fail("unknown instruction word at index " + std::to_string(pc_));
        return 1;
    }
    // A bus type selects the bank; an address field is an offset into it.
    auto bank = [this](uint32_t type, uint32_t offset, uint32_t& address) {
        // Every bank offset is masked to 16 bits, and bus type 3 fails the run.
        if (type == 0)
            address = offset & 0xFFFF;
        else if (type == 1)
            address = kParamMemory + (offset & 0xFFFF);
        else if (type == 2)
            address = kRxMemory + (offset & 0xFFFF);
        else {
            Fail("unknown bus type at index " + std::to_string(pc_));
            return false;
        }
        return true;
    };
    switch (opcode) {
    case 0:    // write
    case 1: {  // copy
        // Write and copy layout: bits 4-5 are the bus type, bit 6 adds the destination base, bits
        // 7-21 are the offset, bit 22 increments the base afterwards, and bits 23-38 hold the
        // immediate.
        const bool addBase = bits(6, 1) != 0;
        uint32_t dest = 0;
        if (!bank(bits(4, 2), bits(7, 15) + (addBase ? Peek(kDestBase) : 0), dest))
            return 1;
        uint16_t value = static_cast<uint16_t>(bits(23, 16));
        if (opcode == 1) {
            // A copy's source has a one-bit bus type, so it reads only from bank 0 or 1; bit 24
            // adds sourceBase_, and bit 40 steps that base after the read.
            const bool addSource = bits(24, 1) != 0;
            uint32_t src = 0;
            bank(bits(23, 1), bits(25, 16) + (addSource ? sourceBase_ : 0), src);
            value = Peek(src);
            if (bits(40, 1) != 0)
                ++sourceBase_;
        }
        ProgramWrite(dest, value);
        if (bits(22, 1) != 0)
            Poke(kDestBase, static_cast<uint16_t>(Peek(kDestBase) + 1));
        ++pc_;
        return 1;
    }
    case 2:
        // Bits 4-35 select the lines that later waits and branches test.
        mask_ = bits(4, 32);
        ++pc_;
        return 1;
    case 3: {
        const bool condition = bits(36, 1) != 0;
        const bool timer = bits(37, 1) != 0;
        // A timer loads a 32-bit count for Advance to burn. A condition wait keeps the same index
        // and retries at one cycle a try until the lines hold.
        if (timer) {
            waitLeft_ = bits(4, 32);
        } else if (condition && !Condition()) {
            return 1;  // waits here until the lines hold
        }
        ++pc_;
        return 1;
    }
    case 4: {
        const bool conditional = bits(36, 1) != 0;
        const bool call = bits(37, 1) != 0;
        const bool ret = bits(38, 1) != 0;
        const bool onFalse = bits(39, 1) != 0;
        // A return with an empty stack flags underrun and stops the run; every branch instruction
        // costs 4 cycles.
        if (ret) {
            if (stack_.empty()) {
                Poke(kRunErrors, Peek(kRunErrors) | kStackUnderrun);
                running_ = false;
            } else {
                pc_ = stack_.back();
                stack_.pop_back();
            }
            return 4;
        }
        // onFalse inverts the test, so a conditional branch is taken when Condition() differs from
        // it.
        const bool take = !conditional || Condition() != onFalse;
        if (!take) {
            ++pc_;
            return 4;
        }
        if (call) {
            // A call pushes the following index and fails with the overflow flag once kStackDepth
            // entries are in use; the target is bits 4-19.
            if (stack_.size() == kStackDepth) {
                Poke(kRunErrors, Peek(kRunErrors) | kStackOverflow);
                running_ = false;
                return 4;
            }
            stack_.push_back(static_cast<uint16_t>(pc_ + 1));
        }
        pc_ = static_cast<uint16_t>(bits(4, 16));
        return 4;
    }
    // Halts on the spot without calling Stop, so the registers keep whatever the program and stack
    // set.
    case 5:
        running_ = false;
        return 1;
    default:  // no operation
        ++pc_;
        return 1;
    }
}

void Chip::Reset()
{
    // Clears memory and RF busy state; read scripts, held lines and the run and reset counts
    // survive.
    pages_.clear();
    running_ = false;
    rfBusyLeft_ = 0;
    ++resets_;
}

}  // namespace SoftBoard
