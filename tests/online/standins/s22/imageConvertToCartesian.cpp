#include "Algorithms/Online/PostProcessing.h"
#include "online/standins/StandIns.h"

std::tuple<struct_data&, XMat<double>&> imageConvertToCartesian(struct_data& data, XMat<double>& convertState,
                                                                const struct_Cfg& Cfg, const struct_GeneratedData&,
                                                                const struct_C&)
{
    StandIns::record("imageConvertToCartesian", &Cfg);
    return {data, convertState};
}
