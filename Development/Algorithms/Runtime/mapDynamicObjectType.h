#pragma once

// MAT type code of each value type a value tree can hold, keyed by the hash of
// the type's identity.

#include <typeinfo>
#include <unordered_map>

class mapDynamicObjectType
{
public:
    enum eDynamicObjectType {
        eBool = 0,
        eInt = 1,
        eDouble = 2,
        eComplexDouble = 3,
        eString = 4,
        eXMatInt = 5,
        eXMatDouble = 6,
        eXMatFloat = 7,
        eXMatUint16 = 8,
        eXMatBool = 9,
        eXMatComplexDouble = 10,
        eCubeDouble = 11,
        eCubeUint8 = 12,
        eCubeComplexDouble = 13,
        eContainer = 15,
        eXMatContainer = 16,
        eXMatUint8 = 17,
        eXMatInt8 = 18,
        eEmptyMatrix = 19,
        ePtrInt = 20,
        ePtrDouble = 21,
        ePtrString = 22,
        ePtrCubeDouble = 23,
        ePtrCubeComplexDouble = 24,
        ePtrXMatInt = 25,
        ePtrXMatDouble = 26,
        ePtrXMatUint16 = 27,
        ePtrXMatComplexDouble = 28,
        ePtrContainer = 29,
    };

    mapDynamicObjectType();

    // "DynamicObjContainer: Type is not supported!" for a type without a code.
    eDynamicObjectType getType(unsigned long typeHash) const;

private:
    std::unordered_map<unsigned long, eDynamicObjectType> codes;
};
