#include "algo/standins/PipelineStandIns.h"

namespace Xalgo {

void ImagePostProcess(struct_data&, struct_ppState&, const struct_Cfg&, const struct_GeneratedData&, const struct_C&,
                      bool init)
{
    PipelineStandIns::TheLog().calls[init ? "ImagePostProcess.init" : "ImagePostProcess"]++;
}

}  // namespace Xalgo
