#include "algo/standins/PipelineStandIns.h"

namespace PipelineStandIns {

Log& TheLog()
{
    static Log log;
    return log;
}

void Reset()
{
    TheLog() = Log();
}

}  // namespace PipelineStandIns
