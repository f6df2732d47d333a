/*
 * Turns each field's conversion tag from the record tables into calls on RecordIO. Both and Write
 * fields are written, Both and Read fields are read, Last fields are only written, and None fields
 * are skipped both ways.
 */
#pragma once

// Expands a record's field table into its two conversions. Included only by
// the Records*.cpp units.

#include "Core/Algo/Source/Records.h"

#define XALGO_WRITE_Both(name) RecordIO::WriteField(container, #name, name);
#define XALGO_WRITE_Write(name) RecordIO::WriteField(container, #name, name);
#define XALGO_WRITE_Read(name)
#define XALGO_WRITE_Last(name)
#define XALGO_WRITE_None(name)

#define XALGO_WRITE_LAST_Both(name)
#define XALGO_WRITE_LAST_Write(name)
#define XALGO_WRITE_LAST_Read(name)
#define XALGO_WRITE_LAST_Last(name) RecordIO::WriteField(container, #name, name);
#define XALGO_WRITE_LAST_None(name)

#define XALGO_READ_Both(name) RecordIO::ReadField(container, #name, name);
#define XALGO_READ_Read(name) RecordIO::ReadField(container, #name, name);
#define XALGO_READ_Write(name)
#define XALGO_READ_Last(name)
#define XALGO_READ_None(name)

#define XALGO_FIELD_WRITE(T, name, conversion) XALGO_WRITE_##conversion(name)
#define XALGO_FIELD_WRITE_LAST(T, name, conversion) XALGO_WRITE_LAST_##conversion(name)
#define XALGO_FIELD_READ(T, name, conversion) XALGO_READ_##conversion(name)

// Writing runs the table twice, so every Last field is written after all Both and Write fields
// while each pass keeps table order; reading is a single pass.
#define XALGO_DEFINE_CONVERSIONS(N)                              \
    void N::ConvToDynamic(DynamicObjContainer& container)        \
    {                                                            \
        XALGO_FIELDS_##N(XALGO_FIELD_WRITE)                      \
        XALGO_FIELDS_##N(XALGO_FIELD_WRITE_LAST)                 \
    }                                                            \
    void N::ConvFromDynamic(DynamicObjContainer& container)      \
    {                                                            \
        XALGO_FIELDS_##N(XALGO_FIELD_READ)                       \
    }
