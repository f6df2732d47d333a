/*
 * Defines the two conversions for every record in the config table.
 */
#include "Core/Algo/Source/Records/RecordConversion.h"

namespace Xalgo {

XALGO_RECORDS_CONFIG(XALGO_DEFINE_CONVERSIONS, XALGO_DEFINE_CONVERSIONS)

}  // namespace Xalgo
