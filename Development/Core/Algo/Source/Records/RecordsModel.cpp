/*
 * Defines the two conversions for every record in the model table.
 */
#include "Core/Algo/Source/Records/RecordConversion.h"

namespace Xalgo {

XALGO_RECORDS_MODEL(XALGO_DEFINE_CONVERSIONS, XALGO_DEFINE_CONVERSIONS)

}  // namespace Xalgo
