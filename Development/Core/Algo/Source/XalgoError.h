/*
 * Holds the fixed texts that the engine throws as const char*, and declares error() for texts
 * built at run time. Each constant is an inline constexpr array with static storage, so a thrown
 * pointer stays valid after the throw and is one object across the whole program. A catch of const
 * char* therefore gets either one of these pointers or a pointer into the storage that error()
 * keeps.
 */
#pragma once

#include <string>

namespace Xalgo {

// The engine reports failures by throwing the message text itself as a
// const char*. Fixed texts live here; each is thrown by pointer.
namespace Msg {
inline constexpr char kScalarConversion[] = "Can't convert a matrix with more than one element to scalar";
// Thrown by cube3d::size(dim) for any dim other than 1, 2 or 3, e.g. size(0) or size(4).
inline constexpr char kCubeDim[] = "dim can be 1 to 3";
// Thrown by cube3d subtraction when the two cubes hold different element counts. Equal counts with
// different shapes still pass.
inline constexpr char kCubeSizes[] = "Matrix sizes are not aligned";
inline constexpr char kBsxfunVectors[] = "Bsxfun does not support two single vectors currently!";
inline constexpr char kBsxfunEmpty[] = "Bsxfun does not support an empty operand against a non-empty one";
inline constexpr char kBsxfunCode[] = "Bsxfun operation code is not supported";
inline constexpr char kVertcatColumns[] = "Horzcat: all matrix columns must be the same";
inline constexpr char kHorzcatRows[] = "Horzcat: all matrix rows must be the same";
inline constexpr char kPermuteDims[] = "permute on cube requires 3 dimensions only";
inline constexpr char kPermuteOrder[] = "Ppermute on 3d matrix requires the parameters to be between 1 to 3";
inline constexpr char kIndexing[] = "Matrix Indexing error";
inline constexpr char kReshapeMat[] = "reshape must preserve number of element!";
inline constexpr char kReshapeCube[] = "Error. reshape must preserve number of elements!";
inline constexpr char kReshapeCubeToMat[] = "reshape can't change the number of elements";
inline constexpr char kNotVectors[] = "Error. input variables must be vectors!";
inline constexpr char kColumnRefVector[] = "Column reference matrix must be a vector!";
// Thrown by cube3d element access for an index of 0 or one above its dimension, and by
// CellArray::operator() for index 0. A CellArray index past the end grows the list instead.
inline constexpr char kIndexOutOfRange[] = "Index exceeds matrix dimensions.";
inline constexpr char kViewSourceTooSmall[] = "Assigned matrix has fewer elements than the indexed view";
inline constexpr char kReadOnlyView[] = "Cannot assign to a read-only indexed view";
inline constexpr char kDimensionNotSupported[] = "Dimension not supported!";
inline constexpr char kCrossNoDim3[] = "MATLAB:cross:InvalidDimAorB: A and B must have at least one dimension of length 3.";
inline constexpr char kCrossDim[] =
    "XMAT:cross:Invalid Dim A or B For Cross Prod: A and B must be of length 3 in the dimension in which the "
    "cross product is taken.";
inline constexpr char kInterpPoints[] = "interp1 requires x and y of equal length with at least two points";
inline constexpr char kWrongMode[] = "This container type does not support this operation";
inline constexpr char kNoObject[] = "object does not exists!";
inline constexpr char kWrongType[] = "Error! variable type is different than given";
inline constexpr char kTypeNotSupported[] = "Type is not supported!";
inline constexpr char kUnknownTypeSave[] = "Unknown type!";
inline constexpr char kNotSupportedSave[] = "Not supported!";
inline constexpr char kUnknownTypeLoad[] = "Unknown type";
inline constexpr char kNotImplemented[] = "Not implemented yet!";
inline constexpr char kNotSupportedCurrently[] = "Not supported currently";
inline constexpr char kModeNotSupported[] = "This mode is not supported";
inline constexpr char kNoVariableData[] = "MAT variable holds no data";
inline constexpr char kFieldlessStructArray[] = "A structure array without fields may hold at most 65536 elements";
}  // namespace Msg

// Throws a copy of the message as const char*. The copy is kept in storage
// of the engine's own, so it stays readable after the caller's temporaries
// are gone.
[[noreturn]] void error(std::string message);

}  // namespace Xalgo
