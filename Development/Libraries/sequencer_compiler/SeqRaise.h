#pragma once

#include <cstdint>
#include <string>

#include "Libraries/ProjectUtils/XException.h"

// Every failure of the compiler goes through the device core's one raising
// path (trace, then throw) at severity 1. `file` is the short source name the
// error records carry; `function` is the operation's own name.
#define SEQ_RAISE(file, function, code, reason) \
    RaiseXException(1, (code), static_cast<int32_t>(reason), std::string(), (file), (function), __LINE__)

#define SEQ_RAISE_DESC(file, function, code, reason, desc) \
    RaiseXException(1, (code), static_cast<int32_t>(reason), (desc), (file), (function), __LINE__)

namespace SeqErr {
constexpr ErrorsList OutOfRange = 0xE;
constexpr ErrorsList CmdNotSupported = 0x50003;
constexpr ErrorsList FeatureNotSupported = 0x50008;
constexpr ErrorsList LinkerPcTooHigh = 0x5000A;
constexpr ErrorsList NotLabelTag = 0x5000B;
constexpr ErrorsList NotParamLabel = 0x5000C;
constexpr ErrorsList NotIlParamTag = 0x5000D;
constexpr ErrorsList TraceParamUnknown = 0x5000E;
constexpr ErrorsList MemSrcNotSupported = 0x5000F;
constexpr ErrorsList MemDestNotSupported = 0x50010;
constexpr ErrorsList LabelTypeNotSet = 0x50011;
constexpr ErrorsList ShadowNotSet = 0x50012;
constexpr ErrorsList McBalanceError = 0x50016;
constexpr ErrorsList McWrongNumOfPrograms = 0x50017;
constexpr ErrorsList NoBreakablePosition = 0xA0003;
constexpr ErrorsList NullRecordObject = 0xB0002;
constexpr ErrorsList FuncNotInGlobalTable = 0xE0017;
constexpr ErrorsList SwitchCaseNotSupported = 0xE0019;
constexpr ErrorsList MemAddrFind = 0xE001E;
constexpr ErrorsList TraceParamExists = 0xE0022;
constexpr ErrorsList TraceParamMissing = 0xE0023;
constexpr ErrorsList TraceAttrExists = 0xE0024;
constexpr ErrorsList TraceAttrMissing = 0xE0025;
constexpr ErrorsList TraceValueExists = 0xE0026;
constexpr ErrorsList TraceValueMissing = 0xE0027;
constexpr ErrorsList BadSweepFile = 0xE0072;
}  // namespace SeqErr
