#pragma once

// The engine's record types. Each is generated from its field table in
// Records/*.def: members in table order, named as the MATLAB fields, with
// ConvToDynamic / ConvFromDynamic writing and reading them in that order.

#include "Core/Algo/Source/StructBase.h"

#include <complex>
#include <string>

#include "Core/Algo/Source/Records/RecordsModel.def"
#include "Core/Algo/Source/Records/RecordsDerived.def"
#include "Core/Algo/Source/Records/RecordsConfig.def"
#include "Core/Algo/Source/Records/RecordsFrame.def"

#define XALGO_MEMBER(T, name, conversion) T name{};

#define XALGO_RECORD_BODY(N)                                          \
public:                                                               \
    XALGO_FIELDS_##N(XALGO_MEMBER)                                    \
    void ConvFromDynamic(DynamicObjContainer& container) override;    \
    void ConvToDynamic(DynamicObjContainer& container) override;      \
    StructBase& AsStructBase() { return *this; }                      \
    const StructBase& AsStructBase() const { return *this; }

#define XALGO_DECLARE_RECORD(N) \
    class N : private StructBase { XALGO_RECORD_BODY(N) };
#define XALGO_DECLARE_SPECIAL(N) \
    class N : private StructBase { XALGO_RECORD_BODY(N) XALGO_SPECIAL_##N };

// Moving an image takes over its lists of cubes and texts and copies the
// rest, so the source keeps its grids.
#define XALGO_SPECIAL_struct_data                        \
public:                                                  \
    struct_data() = default;                             \
    struct_data(const struct_data&) = default;           \
    struct_data(struct_data&&) = default;                \
    struct_data& operator=(const struct_data&) = default; \
    struct_data& operator=(struct_data&& other);

namespace Xalgo {

XALGO_RECORDS_MODEL(XALGO_DECLARE_RECORD, XALGO_DECLARE_SPECIAL)
XALGO_RECORDS_DERIVED(XALGO_DECLARE_RECORD, XALGO_DECLARE_SPECIAL)
XALGO_RECORDS_CONFIG(XALGO_DECLARE_RECORD, XALGO_DECLARE_SPECIAL)
XALGO_RECORDS_FRAME(XALGO_DECLARE_RECORD, XALGO_DECLARE_SPECIAL)

}  // namespace Xalgo

#undef XALGO_DECLARE_RECORD
#undef XALGO_DECLARE_SPECIAL
#undef XALGO_RECORD_BODY
#undef XALGO_SPECIAL_struct_data
#undef XALGO_MEMBER
