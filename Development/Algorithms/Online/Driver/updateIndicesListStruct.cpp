/*
 * Applies updateIndicesListStructSingleMsr to each position in storage order, moving each one into
 * the tag's list. An empty positions matrix leaves the lists unchanged.
 */
#include "Algorithms/Online/Driver.h"

struct_indices_list_struct& updateIndicesListStruct(const XMat<double>& positions, const std::string& tag,
                                                    const XMat<struct_avgMeasurements>& buffer,
                                                    struct_indices_list_struct& lists)
{
    for (Eigen::Index k = 0; k < positions.size(); ++k)
        lists = &updateIndicesListStructSingleMsr(positions.data()[k], tag, buffer, lists);
    return lists;
}
