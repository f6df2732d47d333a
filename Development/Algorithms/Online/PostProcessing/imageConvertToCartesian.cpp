#include "Algorithms/Online/PostProcessing.h"

// The formed image stays in its own axis system.
std::tuple<struct_data&, XMat<double>&> imageConvertToCartesian(struct_data& data, XMat<double>& convertState,
                                                                const struct_Cfg&, const struct_GeneratedData&,
                                                                const struct_C&)
{
    return {data, convertState};
}
