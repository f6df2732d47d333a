/*
 * Holds the out-of-line parts of the buffer slot helpers: the error for a bad position, growth of
 * the row buffer by one record, and the mapping from a tag code to its index list.
 */
#include "Algorithms/Online/Driver/BufferSlots.h"

#include <cstdio>

#include "Algorithms/Runtime/MatlabError.h"

namespace BufferSlots {

void throwOutside(const XMat<struct_avgMeasurements>& buffer, double position)
{
    char text[160];
    // %g prints a fractional position as given, for example 2.5; snprintf cuts the text at 159
    // characters.
    std::snprintf(text, sizeof text, "Measurement buffer position %g is outside the buffer of %lld slots", position,
                  static_cast<long long>(buffer.size()));
    throw MatlabError(text);
}

struct_avgMeasurements& append(XMat<struct_avgMeasurements>& buffer)
{
    if (buffer.rows() > 1)
        throw MatlabError("Expecting the measurement buffer to be a row");
    // As the header states, indexing one past the last column grows the row; a buffer of several
    // rows is refused first, because cols()+1 would not be its next element.
    return buffer(buffer.cols() + 1);
}

XMat<double>& listOf(struct_indices_list_struct& lists, int code)
{
    // Codes in the order of the tag keywords: reserved for leakage, leakage,
    // reserved for measurement, measurement, buffered, collectmeasurement,
    // measurementbeforelkgsubtraction, trb_training.
    switch (code) {
    // Codes begin at 26, the first code a keyword table hands out.
    case 26: return lists.reserved_for_leakage;
    case 27: return lists.leakage;
    case 28: return lists.reserved_for_measurement;
    case 29: return lists.measurement;
    case 30: return lists.buffered;
    case 31: return lists.collect_measurement;
    case 32: return lists.measurement_before_lkg_subtraction;
    case 33: return lists.trb_training;
    default: throw MatlabError("internal bug - no index list for this tag code");
    }
}

const XMat<double>& listOf(const struct_indices_list_struct& lists, int code)
{
    // The const_cast only shares the switch; the reference comes back const, so nothing is written
    // through it.
    return listOf(const_cast<struct_indices_list_struct&>(lists), code);
}

} // namespace BufferSlots
