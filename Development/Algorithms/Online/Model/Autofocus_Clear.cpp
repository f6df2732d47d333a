/*
 * Sets AfDb.Aux.f_center to zero and hands back the same AfDb; every other argument is ignored.
 */
#include "Algorithms/Online/ImagingModel.h"

struct_AfDb& Autofocus_Clear(struct_AfDb& AfDb, const struct_Cfg&, const struct_C&, double, double)
{
    AfDb.Aux.f_center = 0.0;
    return AfDb;
}
