// The interface identifiers are what modules built elsewhere ask for: one byte
// changed in the header and every such module stops finding its interfaces.
#include "ModuleSDK/Lumen3DModule.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using namespace Lumen3D::Interfaces;

namespace
{
// Formats the identifier as two-digit lowercase hex per byte, in stored order and joined by single
// spaces, so the text compares directly with the table's strings; bytes 0xa8 then 0xdd give "a8
// dd".
std::string Hex(const tUUID& Id)
{
    std::string strText;
    // Four chars fit the longest piece: a space, two digits and the terminator.
    char szByte[4];
    for (uint8_t ucByte : Id.m_Bytes)
    {
        // Only the first byte finds the string empty, so only that byte has no leading space.
        std::snprintf(szByte, sizeof(szByte), strText.empty() ? "%02x" : " %02x", ucByte);
        strText += szByte;
    }
    return strText;
}
} // namespace

TEST(InterfaceIdentifiers, EveryInterfaceKeepsItsPublishedIdentifier)
{
    // Each row pairs a name for the failure message with the identifier from the header and the
    // bytes it must spell.
    const struct
    {
        const char* m_szInterface;
        tUUID m_Id;
        const char* m_szBytes;
    } Cases[] = {
        {"IModuleInterface", IModuleInterface::IID, "a8 dd 54 f8 5a fd 38 46 b3 91 71 fd 58 e5 8d 57"},
        {"IDefineHandlers", IDefineHandlers::IID, "8a 74 62 05 92 73 89 44 b2 f5 10 60 32 7f a2 c8"},
        {"IArgumentFactory", IArgumentFactory::IID, "20 07 c3 4a 9f 6d fd 4d bc 80 6d 6a 02 3d d0 d1"},
        {"IScripting", IScripting::IID, "c6 55 2d c1 90 5c a9 41 aa 43 5e e2 71 5c 40 a5"},
        {"IReflectedClass", IReflectedClass::IID, "5d f8 a8 0b 86 98 ff 40 8c f0 90 cb 1f 9a 6d 8a"},
        {"IReflectedNamespace", IReflectedNamespace::IID, "a7 c5 36 72 e2 6f 07 46 b7 07 9d bf 40 11 24 af"},
        {"INativeState", INativeState::IID, "63 c8 b5 71 85 89 8c 4a bc 68 f5 26 4a ee 78 f9"},
        {"IFunction", IFunction::IID, "29 b0 ca 4b 06 1f 41 4d 96 25 21 d2 77 50 b5 01"},
        {"IDictionary", IDictionary::IID, "97 82 21 d2 6a 37 d5 46 93 84 fc 43 bf 3b 66 34"},
        {"IArray", IArray::IID, "65 ef 2b b8 8a 9b 1e 40 93 df ae f0 5d a6 5e 8a"},
        {"IArgument", IArgument::IID, "db 3b 90 f3 5e 42 9d 4b ac 1b 6b 10 c5 02 bf 63"},
        {"IStream", IStream::IID, "66 6f d2 36 21 3e 51 42 85 8b 91 d0 1d cb 9c ae"},
        {"IBaseObject", IBaseObject::IID, "37 85 07 8d 8f e5 73 43 84 87 5d 2d 09 e6 74 15"},
    };
    // EXPECT_EQ keeps going after a mismatch, so one run names every interface whose identifier
    // changed, each by its streamed name.
    for (const auto& Case : Cases)
        EXPECT_EQ(Hex(Case.m_Id), Case.m_szBytes) << Case.m_szInterface;
}
