#pragma once

#include <cstdint>
#include <memory>

#include "Libraries/LibraryServices/IErrorAccessor.h"
#include "Libraries/LibraryServices/Services.h"

namespace Korvat::LibraryServices {

// Keeps owned copies of up to `maximumCount` reported errors, then one
// "Too many errors have been reported" marker; later reports are only logged.
// Entries are never removed or reordered while the accessor lives. Every
// operation runs under one recursive mutex.
class ErrorAccessor : public Interface::IErrorAccessor {
public:
    ErrorAccessor(uint64_t maximumCount, const Interface::Services& services);
    ~ErrorAccessor() override;
    ErrorAccessor(const ErrorAccessor&) = delete;
    ErrorAccessor& operator=(const ErrorAccessor&) = delete;

    void AddError(const Interface::Error& error) override;
    const Interface::Error* GetLastError(const ThreadId& thread, int32_t& index) override;
    const Interface::Error* GetPrevError(int32_t position, const ThreadId& thread, int32_t& index) override;
    void SuspendError(const std::type_info& type, const ThreadId& thread) override;
    void RestoreError(const std::type_info& type, const ThreadId& thread) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Korvat::LibraryServices
