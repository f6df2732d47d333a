#include "Libraries/Infra/TimeUtils.h"

#include <chrono>
#include <iomanip>
#include <locale>
#include <sstream>

namespace Korvat::Infra {

double TimeUtils::Now()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return static_cast<double>(ms.count()) / 1000.0;
}

std::string TimeUtils::ToString(double seconds)
{
    // Logs are read by tools that expect a dot, whatever locale the host set.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(3) << seconds;
    return out.str();
}

}  // namespace Korvat::Infra
