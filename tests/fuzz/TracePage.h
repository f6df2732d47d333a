#pragma once

// The page whose trace area the sequencer_traces target reads, and the form
// of that target's input: the word the chip holds at "lastTracePtr" (16 bits,
// little-endian), then the words of the trace area from its start, each
// little-endian. Shared with the program that writes the target's seeds.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Libraries/sequencer_compiler/SeqPage.h"
#include "Libraries/sequencer_compiler/TraceMetadata.h"

namespace FuzzTraces {

constexpr std::uint32_t kTraceStart = 0x80010;
constexpr std::uint32_t kLastTracePtrAddress = 0x80003;

// Record ids of the page: one of each kind of value, a record without
// values, an id the page lists without a description, and a log record.
enum Id : std::uint16_t { kPlain = 1, kLabel = 2, kParam = 3, kEmpty = 4, kUndescribed = 5, kLog = 6 };

inline void DescribePage(SeqPage& page)
{
    page.labels.SetLabel(kTracePtrLabel, kTraceStart);
    page.labels.SetParamter(kLastTracePtrParam, kLastTracePtrAddress);
    page.labels.SetLabel("aLabel", 0x12345);
    page.labels.SetParamter("aParam", 0x80001);

    auto plain = std::make_shared<TraceMetadata>("plain");
    plain->SetParam("a", 5u);
    plain->SetParam("b", 6u);
    page.traces[kPlain] = plain;
    auto label = std::make_shared<TraceMetadata>("label");
    label->SetParam("l", std::string("aLabel"));
    page.traces[kLabel] = label;
    auto param = std::make_shared<TraceMetadata>("param");
    param->SetParam("p", std::string("aParam"));
    page.traces[kParam] = param;
    page.traces[kEmpty] = std::make_shared<TraceMetadata>("empty");
    page.traces[kUndescribed] = nullptr;
    auto log = std::make_shared<TraceMetadata>("log");
    log->SetParam("x", 0u);
    log->SetParam("y", std::string("aLabel"));
    log->SetAttribute("format", "x=%d y=%x b=%b %l %q 100%% %");
    log->SetAttribute("filename", "page.seq");
    log->SetAttribute("lineNumber", "12");
    page.traces[kLog] = log;
}

// The input that makes the chip hold `words` as the trace area, with
// "lastTracePtr" just past them plus `endShift`.
inline std::vector<std::uint8_t> Encode(const std::vector<std::uint16_t>& words, int endShift = 0)
{
    const auto end = static_cast<std::uint16_t>(kTraceStart - 0x80000 + words.size() + endShift);
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(end), static_cast<std::uint8_t>(end >> 8)};
    for (std::uint16_t w : words) {
        bytes.push_back(static_cast<std::uint8_t>(w));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return bytes;
}

}  // namespace FuzzTraces
