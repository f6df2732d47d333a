#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "Core/xCore/xCore.Shared/Modules/RegisterBase.h"

// One class per register layout that module code composes field by field,
// as Regs::<block>::<register name>. Fields are in declaration order, so
// fields[i] is the i-th (width, shift) of the layout.

struct RegisterFieldShape {
    int32_t width;
    int32_t shift;
};

template <std::size_t N>
class RegisterLayout : public RegisterBase {
public:
    static constexpr std::size_t kFieldCount = N;

    RegisterField fields[N];

    // The fields point into the object itself, so a copy would write into
    // the original: build it where it is used and pass it by reference.
    RegisterLayout(const RegisterLayout&) = delete;
    RegisterLayout& operator=(const RegisterLayout&) = delete;

protected:
    RegisterLayout(uint16_t registerAddress, const RegisterFieldShape (&shape)[N])
        : RegisterBase(registerAddress)
    {
        for (std::size_t i = 0; i < N; ++i) {
            fields[i] = RegisterField{shape[i].width, shape[i].shift, this};
        }
    }
    ~RegisterLayout() = default;
};

#define FIELD(width, shift) {width, shift},

// A register at one fixed address.
#define LAYOUT(block, name, registerAddress, fieldList)                          \
    namespace Regs::block {                                                      \
    namespace layout {                                                           \
    inline constexpr RegisterFieldShape name[] = {fieldList};                     \
    }                                                                            \
    class name : public RegisterLayout<std::size(layout::name)> {                \
    public:                                                                      \
        static constexpr uint16_t kAddress = registerAddress;                    \
        name() : RegisterLayout(registerAddress, layout::name) {}                \
    };                                                                           \
    }

// A layout shared by several registers (both RF blocks, every port): the
// address is given when the object is built.
#define SHARED_LAYOUT(block, name, fieldList)                                    \
    namespace Regs::block {                                                      \
    namespace layout {                                                           \
    inline constexpr RegisterFieldShape name[] = {fieldList};                     \
    }                                                                            \
    class name : public RegisterLayout<std::size(layout::name)> {                \
    public:                                                                      \
        explicit name(uint16_t registerAddress)                                  \
            : RegisterLayout(registerAddress, layout::name) {}                   \
    };                                                                           \
    }

#include "Core/xCore/xCore.Shared/Modules/RegisterLayouts.def"

#undef SHARED_LAYOUT
#undef LAYOUT
#undef FIELD
