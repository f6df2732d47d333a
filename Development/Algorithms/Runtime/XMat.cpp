/*
 * Defines the noreturn throwers declared in XMatDetail, each raising MatlabError with a fixed
 * message. The header's templates call them for a pointer assignment to another matrix, a write
 * through a read-only view, too few source elements, and index lists that are not vectors.
 */
#include "Algorithms/Runtime/XMat.h"

namespace XMatDetail {

void throwIllegalXMatPointer()
{
    throw MatlabError("Illegal pointer assignment of XMat");
}

void throwReadOnlyView()
{
    throw MatlabError("Cannot assign through a view of a read-only matrix");
}

void throwViewSourceTooSmall()
{
    throw MatlabError("Assignment through a view needs as many source elements as selected elements");
}

void throwRefVecNotVector()
{
    throw MatlabError("operator()(const MatrixBase<U>& refVec, size_t idx) const : refVec must be a vector!");
}

void throwRefVec1NotVector()
{
    throw MatlabError("operator()(const MatrixBase<U>& refVec1, const MatrixBase<U>& refVec2): refVec1 must be a vector!");
}

void throwRefVec2NotVector()
{
    throw MatlabError("operator()(const MatrixBase<U>& refVec1, const MatrixBase<U>& refVec2): refVec2 must be a vector!");
}

void throwColumnReferenceNotVector()
{
    throw MatlabError("Column reference matrix must be a vector!");
}

} // namespace XMatDetail
