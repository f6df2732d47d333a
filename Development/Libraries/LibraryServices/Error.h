#pragma once

#include <exception>
#include <memory>
#include <string>

#include "Libraries/Infra/Export.h"
#include "Libraries/LibraryServices/ErrorSrcInfo.h"

namespace Korvat::Interface {

// Base of every library error: a message and a source record. The full text is
// built once, on the first what(), through ConstructWhat, and kept with the
// object (copies carry it along). Every subclass overrides Clone so that the
// error accessor's copy keeps its dynamic type.
class SENVARO_EXPORT Error : public std::exception {
public:
    Error(ErrorSrcInfo sourceInfo, std::string message);
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;
    ~Error() override;

    // Never throws; the first call on an object is not safe against a
    // concurrent first call (errors are handed between threads by copy).
    const char* what() const noexcept override;
    virtual std::unique_ptr<Error> Clone() const;

    const ErrorSrcInfo& SourceInfo() const { return sourceInfo_; }
    const std::string& Message() const { return message_; }

protected:
    virtual std::string ConstructWhat() const;

private:
    ErrorSrcInfo sourceInfo_;
    std::string message_;
    mutable std::string fullText_;
};

}  // namespace Korvat::Interface
