// Helpers for the script value tests: hex text to bytes and back, encoding a
// value, decoding bytes as a value of a kind, and building argument lists.
#pragma once

#include "Engine/Core/Error.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ReflectedFunction.h"
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/UnlimitedStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace LumenTest
{

/// "03 61 62" to its bytes; blanks are ignored.
inline std::vector<uint8_t> FromHex(std::string_view Hex)
{
    std::vector<uint8_t> Bytes;
    std::string strDigits;
    for (char c : Hex)
        if (c != ' ')
            strDigits += c;
    for (size_t i = 0; i + 1 < strDigits.size(); i += 2)
        Bytes.push_back(static_cast<uint8_t>(std::stoul(strDigits.substr(i, 2), nullptr, 16)));
    return Bytes;
}

inline std::string ToHex(const uint8_t* pData, size_t uiSize)
{
    std::string strHex;
    char szByte[4];
    for (size_t i = 0; i < uiSize; ++i)
    {
        snprintf(szByte, sizeof(szByte), i ? " %02X" : "%02X", pData[i]);
        strHex += szByte;
    }
    return strHex;
}

/// The payload a value writes, as hex; "FAILED" (plus what was written) when Write fails.
inline std::string Encode(const Lumen3D::CArgument& Value)
{
    auto pStream = Lumen3D::Strong<Lumen3D::CUnlimitedStream>::Adopt(new Lumen3D::CUnlimitedStream());
    bool bWritten = Value.Write(pStream.Get());
    std::string strHex = ToHex(pStream->GetData(), pStream->GetSize());
    size_t uiSize = 0;
    if (bWritten && Value.GetSize(uiSize))
    {
        EXPECT_EQ(uiSize, pStream->GetSize()) << "GetSize disagrees with Write for " << strHex;
    }
    return bWritten ? strHex : "FAILED " + strHex;
}

/// A stream over a copy of the bytes of the hex text.
inline Lumen3D::Strong<Lumen3D::CMemoryStream> StreamOf(std::string_view Hex)
{
    struct SBuffer : Lumen3D::CRefCounted
    {
        std::vector<uint8_t> m_Bytes;
    };
    auto pBuffer = Lumen3D::Strong<SBuffer>::Adopt(new SBuffer());
    pBuffer->m_Bytes = FromHex(Hex);
    return Lumen3D::Strong<Lumen3D::CMemoryStream>::Adopt(
        new Lumen3D::CMemoryStream(pBuffer->m_Bytes.data(), pBuffer->m_Bytes.size(), pBuffer.Get()));
}

/// A resolver over a fixed table of ids; ids can be "destroyed" to model dead elements.
class CTableResolver : public Lumen3D::INetObjectResolver
{
public:
    Lumen3D::CBaseObject* ResolveNetObject(int32_t iNetworkId) override
    {
        auto it = m_Objects.find(iNetworkId);
        return it == m_Objects.end() ? nullptr : it->second;
    }
    int32_t GetNetObjectId(Lumen3D::CBaseObject* pObject) override
    {
        for (auto& [iId, pEntry] : m_Objects)
            if (pEntry == pObject)
                return iId;
        return Lumen3D::INVALID_NETWORK_ID;
    }

    std::unordered_map<int32_t, Lumen3D::CBaseObject*> m_Objects;
};

/// Builds an argument list in one expression: Args().Int(1).Str("x").
class Args
{
public:
    Args() : m_pArray(Lumen3D::Strong<Lumen3D::CArgumentArray>::Adopt(new Lumen3D::CArgumentArray())) {}
    Args& Int(int32_t i) { return m_pArray->AddNumber(i), *this; }
    Args& Long(int64_t i) { return m_pArray->AddNumber(i), *this; }
    Args& Float(float f) { return m_pArray->AddNumber(f), *this; }
    Args& Double(double d) { return m_pArray->AddNumber(d), *this; }
    Args& Bool(bool b) { return m_pArray->AddBoolean(b), *this; }
    Args& Str(const char* sz) { return m_pArray->AddString(sz), *this; }
    Args& Null() { return m_pArray->AddNull(), *this; }
    Args& Undefined() { return m_pArray->AddUndefined(), *this; }
    Args& Vec2(float x, float y) { return m_pArray->AddVector2D({x, y}), *this; }
    Args& Vec3(float x, float y, float z) { return m_pArray->AddVector3D({x, y, z}), *this; }
    Args& Matrix(const Lumen3D::CMatrix4x4& m) { return m_pArray->AddMatrix4x4(m), *this; }
    Args& Object(Lumen3D::CBaseObject* p) { return m_pArray->AddObject(p), *this; }
    Args& Value(Lumen3D::CArgument* pOwned) { return m_pArray->Append(pOwned), *this; }

    Lumen3D::CArgumentArray& Get() { return *m_pArray; }
    operator Lumen3D::CArgumentArray&() { return *m_pArray; }

private:
    Lumen3D::Strong<Lumen3D::CArgumentArray> m_pArray;
};

/// What a native call left: its result, the first value it answered, and the error text.
struct SCallResult
{
    bool m_bOk = false;
    std::string m_strError;
    Lumen3D::Strong<Lumen3D::CArgument> m_pResult;
};

/// Calls a native the way a binding does: fresh state, the argument count, the user data.
inline SCallResult CallNative(const Lumen3D::ScriptFunction& Function, void* pUserData,
                              Lumen3D::CArgumentArray& Arguments, Lumen3D::CScripting* pScripting = nullptr,
                              Lumen3D::CBaseObject* pThis = nullptr)
{
    Lumen3D::CNativeState State(pScripting, nullptr, &Arguments, pThis);
    SCallResult Result;
    Result.m_bOk = Function.Call(&State, static_cast<int>(Arguments.GetCount()), pUserData);
    EXPECT_NE(Result.m_bOk, State.m_bHasError) << "bResult != State.m_bHasError";
    if (Result.m_bOk)
        Result.m_pResult = State.GetReturnArgument();
    else
        Result.m_strError = Lumen3D::GetLastErrorText();
    return Result;
}

inline SCallResult CallNative(const Lumen3D::ReflectedFunction* pFunction, Lumen3D::CArgumentArray& Arguments,
                              Lumen3D::CScripting* pScripting = nullptr, Lumen3D::CBaseObject* pThis = nullptr)
{
    EXPECT_NE(pFunction, nullptr);
    if (pFunction == nullptr)
        return {};
    return CallNative(pFunction->m_Function, pFunction->m_pUserData, Arguments, pScripting, pThis);
}

} // namespace LumenTest
