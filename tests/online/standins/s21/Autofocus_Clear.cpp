#include "Algorithms/Online/ImagingModel.h"
#include "online/standins/StandIns.h"

struct_AfDb& Autofocus_Clear(struct_AfDb& AfDb, const struct_Cfg& Cfg, const struct_C&, double, double)
{
    StandIns::record("Autofocus_Clear", &Cfg);
    AfDb.Aux.f_center = 0;
    return AfDb;
}
