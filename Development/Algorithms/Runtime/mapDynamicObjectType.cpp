/*
 * Builds a table from the typeid hash code of each supported value type to its numeric type code,
 * and looks codes up by hash. Pointer types have entries of their own, separate from the types
 * they point to. The table is filled once in the constructor and is then only read by getType.
 */
#include "Algorithms/Runtime/mapDynamicObjectType.h"

#include <complex>
#include <string>

#include "Algorithms/Runtime/DynamicObjContainer.h"

namespace {
template <typename T> unsigned long hashOf()
{
    // hash_code returns size_t; it is cast to unsigned long to match the table's key type.
    return static_cast<unsigned long>(typeid(T).hash_code());
}
} // namespace

mapDynamicObjectType::mapDynamicObjectType()
{
    using C = std::complex<double>;
    // A type missing from this list, such as XMat<float>* or cube3d<unsigned char>*, has no code
    // and makes getType throw.
    codes = {
        {hashOf<bool>(), eBool},
        {hashOf<int>(), eInt},
        {hashOf<double>(), eDouble},
        {hashOf<C>(), eComplexDouble},
        {hashOf<std::string>(), eString},
        {hashOf<XMat<int>>(), eXMatInt},
        {hashOf<XMat<double>>(), eXMatDouble},
        {hashOf<XMat<float>>(), eXMatFloat},
        {hashOf<XMat<unsigned short>>(), eXMatUint16},
        {hashOf<XMat<bool>>(), eXMatBool},
        {hashOf<XMat<C>>(), eXMatComplexDouble},
        {hashOf<cube3d<double>>(), eCubeDouble},
        {hashOf<cube3d<unsigned char>>(), eCubeUint8},
        {hashOf<cube3d<C>>(), eCubeComplexDouble},
        {hashOf<DynamicObjContainer>(), eContainer},
        {hashOf<XMat<DynamicObjContainer>>(), eXMatContainer},
        {hashOf<XMat<unsigned char>>(), eXMatUint8},
        {hashOf<XMat<signed char>>(), eXMatInt8},
        {hashOf<EmptyMatrix>(), eEmptyMatrix},
        {hashOf<int*>(), ePtrInt},
        {hashOf<double*>(), ePtrDouble},
        {hashOf<std::string*>(), ePtrString},
        {hashOf<cube3d<double>*>(), ePtrCubeDouble},
        {hashOf<cube3d<C>*>(), ePtrCubeComplexDouble},
        {hashOf<XMat<int>*>(), ePtrXMatInt},
        {hashOf<XMat<double>*>(), ePtrXMatDouble},
        {hashOf<XMat<unsigned short>*>(), ePtrXMatUint16},
        {hashOf<XMat<C>*>(), ePtrXMatComplexDouble},
        {hashOf<DynamicObjContainer*>(), ePtrContainer},
    };
}

mapDynamicObjectType::eDynamicObjectType mapDynamicObjectType::getType(unsigned long typeHash) const
{
    const auto it = codes.find(typeHash);
    // An unknown hash throws rather than falling back to a default code.
    if (it == codes.end())
        throw MatlabError("DynamicObjContainer: Type is not supported!");
    return it->second;
}
