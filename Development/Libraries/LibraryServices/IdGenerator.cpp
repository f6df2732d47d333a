/*
 * The counter is read and advanced under the mutex, so concurrent calls do not race.
 */
#include "Libraries/LibraryServices/IdGenerator.h"

namespace Korvat::LibraryServices {

Korvat::Id IdGenerator::Create()
{
    std::lock_guard lock(mutex_);
    return Korvat::Id(counter_++);
}

}  // namespace Korvat::LibraryServices
