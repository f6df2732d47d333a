/*
 * Every SetParam form builds a ParamDesc and passes it to the pointer overload, which checks for
 * duplicates and appends the name to the device order. Values and attributes are write-once maps,
 * and their lookups raise when a key is absent. The copy constructor copies every map.
 */
#include "Libraries/sequencer_compiler/TraceMetadata.h"

#include "Libraries/sequencer_compiler/IILParam.h"
#include "Libraries/sequencer_compiler/SeqRaise.h"

namespace {
const char* const kTraceMetadataFile = "Libraries/sequencer_compiler/TraceMetadata";
}

TraceMetadata::TraceMetadata() : name_("unnamed") {}

TraceMetadata::TraceMetadata(std::string name) : name_(std::move(name)) {}

TraceMetadata::TraceMetadata(TraceMetadata& other)
    : name_(other.name_), params_(other.params_), order_(other.order_), values_(other.values_),
      attributes_(other.attributes_)
{
}

void TraceMetadata::SetParam(const std::string& paramName, ParamDesc* desc)
{
    // Held in a unique_ptr first, so the description is freed if the duplicate check raises.
    std::unique_ptr<ParamDesc> owned(desc);
    // A refused duplicate leaves the order as it was.
    if (params_.count(paramName) != 0)
        SEQ_RAISE(kTraceMetadataFile, "SetParam", SeqErr::TraceParamExists, 0);
    // ExeTrace walks this order to place values, so the order of SetParam calls sets the record's
    // layout.
    order_.push_back(paramName);
    params_[paramName] = std::shared_ptr<ParamDesc>(owned.release());
}

void TraceMetadata::SetParam(const std::string& paramName, unsigned value)
{
    // Neither flag is set, so the compiler writes `value` as an immediate, keeping its low 16
    // bits.
    auto* d = new ParamDesc();
    d->value = value;
    SetParam(paramName, d);
}

void TraceMetadata::SetParam(const std::string& paramName, const std::string& label)
{
    auto* d = new ParamDesc();
    d->isName = true;
    d->name = label;
    SetParam(paramName, d);
}

void TraceMetadata::SetParam(const std::string& paramName, ILVariable& var)
{
    // Traced by name: the compiler writes the label's value or copies the named parameter.
    SetParam(paramName, var.name);
}

void TraceMetadata::SetParam(const std::string& paramName, IILParam& param)
{
    SetParam(paramName, param.GetName());
}

void TraceMetadata::SetRegisterParam(const std::string& paramName, uint16_t address)
{
    auto* d = new ParamDesc();
    d->isRegister = true;
    d->registerAddress = address;
    SetParam(paramName, d);
}

void TraceMetadata::SetValue(const std::string& paramName, unsigned value)
{
    // A second value for the same name raises 0xE0026 instead of overwriting the first.
    if (values_.count(paramName) != 0)
        SEQ_RAISE(kTraceMetadataFile, "SetValue", SeqErr::TraceValueExists, 0);
    values_[paramName] = value;
}

unsigned TraceMetadata::GetValue(const std::string& paramName) const
{
    auto it = values_.find(paramName);
    if (it == values_.end())
        SEQ_RAISE(kTraceMetadataFile, "GetValue", SeqErr::TraceValueMissing, 0);
    return it->second;
}

std::shared_ptr<ParamDesc>& TraceMetadata::GetParamType(const std::string& paramName)
{
    auto it = params_.find(paramName);
    if (it == params_.end())
        SEQ_RAISE(kTraceMetadataFile, "GetParamType", SeqErr::TraceParamMissing, 0);
    // The reference points into params_, and unordered_map keeps it valid across later inserts.
    return it->second;
}

void TraceMetadata::SetAttribute(const std::string& key, const std::string& value)
{
    if (attributes_.count(key) != 0)
        SEQ_RAISE(kTraceMetadataFile, "SetAttribute", SeqErr::TraceAttrExists, 0);
    attributes_[key] = value;
}

std::string TraceMetadata::GetAttribute(const std::string& key) const
{
    auto it = attributes_.find(key);
    if (it == attributes_.end())
        SEQ_RAISE(kTraceMetadataFile, "GetAttribute", SeqErr::TraceAttrMissing, 0);
    return it->second;
}
