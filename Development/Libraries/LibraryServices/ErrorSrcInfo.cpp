/*
 * Builds error source records; Here stamps the current time and calling thread onto a given file,
 * function and line.
 */
#include "Libraries/LibraryServices/ErrorSrcInfo.h"

#include <utility>

#include "Libraries/Infra/TimeUtils.h"

namespace Korvat::Interface {

ErrorSrcInfo::ErrorSrcInfo(std::string file_, std::string function_, int32_t line_, double time_,
                           std::thread::id thread_)
    : file(std::move(file_)), function(std::move(function_)), line(line_), time(time_), thread(thread_)
{
}

ErrorSrcInfo ErrorSrcInfo::Here(const char* file, const char* function, int32_t line)
{
    // Null names become empty strings, since a std::string cannot be built from a null pointer.
    return ErrorSrcInfo(file != nullptr ? file : "", function != nullptr ? function : "", line,
                        Korvat::Infra::TimeUtils::Now(), std::this_thread::get_id());
}

}  // namespace Korvat::Interface
