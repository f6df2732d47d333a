#include "online/standins/StandIns.h"

namespace StandIns {

Controls& controls()
{
    static Controls c;
    return c;
}

std::vector<Call>& calls()
{
    static std::vector<Call> log;
    return log;
}

void reset()
{
    calls().clear();
    controls() = Controls();
}

Call& record(const char* name, const struct_Cfg* Cfg, const XMat<struct_avgMeasurements>* buffer)
{
    Call call;
    call.name = name;
    if (Cfg != nullptr)
        call.cfg = Cfg->ConfigVersion;
    if (buffer != nullptr)
        call.bufferLength = static_cast<long long>(buffer->size());
    calls().push_back(std::move(call));
    // The reference stays valid only until the next record, because push_back may reallocate the
    // log.
    return calls().back();
}

std::vector<std::string> names()
{
    std::vector<std::string> out;
    for (const Call& c : calls())
        out.push_back(c.name);
    return out;
}

std::vector<Call> callsOf(const std::string& name)
{
    std::vector<Call> out;
    for (const Call& c : calls())
        if (c.name == name)
            out.push_back(c);
    return out;
}

} // namespace StandIns
