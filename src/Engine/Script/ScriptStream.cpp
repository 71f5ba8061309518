// The script class "Stream": binary reads and writes of fixed-width numbers,
// length-prefixed strings and raw bytes on a stream a script holds, plus the
// obsolete line reader. A script stream forgotten while open is closed here.
#include "Engine/Script/ScriptStream.h"

#include "Engine/Core/Context.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "ScriptLibraryHelpers.h"

#include <algorithm>
#include <string>

namespace Lumen3D
{

// The stream is kept in m_Value through a Strong handle; Close drops that handle by setting it to
// null.
CScriptStream::CScriptStream(Stream* pStream, ReflectedClass* pClass) : CObjectValue(Strong<Stream>(pStream))
{
    SetReflectedClass(pClass);
}

CScriptStream::~CScriptStream()
{
    // Only a stream still open here is closed and reported; one the script already closed with
    // close() is destroyed silently.
    if (IsOpen())
    {
        // Closing comes before the log, so the stream is released even when no context is
        // available to report it.
        Close();
        if (Context* pContext = GetContext())
            pContext->LogError("Script stream closed via garbage collection!");
    }
}

// The text reader goes first: it was built over the stream that m_Value holds, so dropping it
// before the handle means it never outlives that stream.
void CScriptStream::Close()
{
    m_pTextReader.reset();
    m_Value = nullptr;
}

// Built on the first readLine and reused by each later one until Close, so whatever state the
// reader keeps between lines carries over from call to call.
CTextReader& CScriptStream::GetTextReader()
{
    if (!m_pTextReader)
        m_pTextReader = std::make_unique<CTextReader>(m_Value.Get());
    return *m_pTextReader;
}

namespace
{

constexpr size_t MAX_LINE_LENGTH = 1024;

CScriptStream* GetThisScriptStream(CNativeState* pState, void* pUserData)
{
    // Resolves `this` as a CScriptStream of the well-known Stream class; callers return false on
    // null without raising an error of their own.
    return GetThisAs<CScriptStream>(pState, pUserData, WELLKNOWN_STREAM);
}

// `this` as an open stream; "stream closed" otherwise.
Stream* GetThisOpenStream(CNativeState* pState, void* pUserData)
{
    CScriptStream* pThis = GetThisScriptStream(pState, pUserData);
    if (!pThis)
        return nullptr;
    // A closed stream is rejected here, so each reader and writer built on this helper fails with
    // "stream closed" instead of touching a null stream.
    if (!pThis->IsOpen())
    {
        pState->Error("stream closed");
        return nullptr;
    }
    return pThis->GetStream();
}

bool StreamClose(CNativeState* pState, int, void* pUserData)
{
    CScriptStream* pThis = GetThisScriptStream(pState, pUserData);
    if (!pThis)
        return false;
    // Unlike the readers, closing twice is an error rather than a no-op.
    if (!pThis->IsOpen())
        return pState->Error("stream already closed");
    pThis->Close();
    return true;
}

// LENGTH picks the value at compile time: true answers the stream's total length, false its
// current position, both as a 64-bit script number.
template <bool LENGTH> bool StreamGetMeasure(CNativeState* pState, int, void* pUserData)
{
    CScriptStream* pThis = GetThisScriptStream(pState, pUserData);
    if (!pThis)
        return false;
    if (!pThis->IsOpen())
        return pState->Error("stream already closed");
    uint64_t uiValue = LENGTH ? pThis->GetStream()->GetLength() : pThis->GetStream()->Tell();
    pState->m_RVal.AddNumber(static_cast<int64_t>(uiValue));
    return true;
}

// readBytes (count): exactly count bytes. The buffer grows as bytes arrive, so a
// huge count costs nothing beyond what the stream really holds.
bool StreamReadBytes(CNativeState* pState, int, void* pUserData)
{
    Stream* pStream = GetThisOpenStream(pState, pUserData);
    // uiCount is 32-bit, so one call asks for at most 4294967295 bytes; a count of 0 skips the
    // loop and answers empty bytes.
    uint32_t uiCount;
    if (!pStream || !pState->CheckNumber(0, uiCount))
        return false;
    constexpr size_t CHUNK = 64 * 1024;
    std::string strData;
    while (strData.size() < uiCount)
    {
        size_t uiOffset = strData.size();
        // Each pass asks for at most 64 KiB: a count of 150000 reads 65536, 65536 and then 18928
        // bytes.
        size_t uiWant = std::min<size_t>(CHUNK, uiCount - uiOffset);
        strData.resize(uiOffset + uiWant);
        // Any short read fails the whole call; bytes already read are dropped and nothing is
        // answered.
        if (pStream->Read(strData.data() + uiOffset, uiWant) != uiWant)
            return pState->Error("unable to read");
    }
    pState->m_RVal.AddBytes(strData.data(), strData.size());
    return true;
}

// The prefix and encoding are whatever CBinaryReader::ReadString expects; a failed read becomes
// "unable to read string".
bool StreamReadString(CNativeState* pState, int, void* pUserData)
{
    Stream* pStream = GetThisOpenStream(pState, pUserData);
    if (!pStream)
        return false;
    std::string strText;
    if (!CBinaryReader(pStream).ReadString(strText))
        return pState->Error("unable to read string");
    pState->m_RVal.AddString(strText.data(), strText.size());
    return true;
}

// The obsolete reader shares one text reader per stream object, built lazily by GetTextReader.
bool StreamReadLine(CNativeState* pState, int, void* pUserData)
{
    CScriptStream* pThis = GetThisScriptStream(pState, pUserData);
    if (!pThis)
        return false;
    if (!pThis->IsOpen())
        return pState->Error("stream closed");
    char szLine[MAX_LINE_LENGTH];
    size_t uiLength;
    // A false result from ReadLine answers null rather than an error, so scripts can loop until
    // they get null.
    if (pThis->GetTextReader().ReadLine(szLine, sizeof(szLine), uiLength))
        pState->m_RVal.AddString(szLine, uiLength);
    else
        pState->m_RVal.AddNull();
    return true;
}

// writeBytes (string or bytes): the raw bytes; an empty value writes nothing.
bool StreamWriteBytes(CNativeState* pState, int, void* pUserData)
{
    Stream* pStream = GetThisOpenStream(pState, pUserData);
    if (!pStream)
        return false;
    const CArgument* pArg = pState->GetArgument(0);
    // The type is checked here rather than through CheckString so bytes values are accepted too;
    // the message counts arguments from 1 while the index is 0.
    if (pArg == nullptr || (pArg->GetType() != ARGUMENT_STRING && pArg->GetType() != ARGUMENT_BYTES))
        return pState->Error("Expected %s for argument %d", "bytes", 1);
    // Both argument kinds are read through a string_view, so the bytes go to Write by size,
    // without a terminator, and embedded zeros are kept.
    std::string_view Data = pArg->GetType() == ARGUMENT_STRING ? static_cast<const CArgumentString*>(pArg)->GetView()
                                                                : static_cast<const CArgumentBytes*>(pArg)->GetView();
    // An empty value skips Write entirely, so writing nothing can never fail.
    if (!Data.empty() && pStream->Write(Data.data(), Data.size()) != Data.size())
        return pState->Error("unable to write bytes");
    return true;
}

bool StreamWriteString(CNativeState* pState, int, void* pUserData)
{
    Stream* pStream = GetThisOpenStream(pState, pUserData);
    const char* pszText;
    size_t uiLength;
    // The length comes from CheckString, not from a terminator, so the whole argument reaches
    // WriteString.
    if (!pStream || !pState->CheckString(0, pszText, &uiLength))
        return false;
    if (!CBinaryWriter(pStream).WriteString(pszText, uiLength))
        return pState->Error("unable to write string");
    return true;
}

// readInt8 .. readDouble: the stored type T, answered as the script type R.
template <typename T, typename R> bool StreamReadNumber(CNativeState* pState, int, void* pUserData)
{
    Stream* pStream = GetThisOpenStream(pState, pUserData);
    if (!pStream)
        return false;
    T value;
    // The value's bytes are read raw in host byte order; no swapping is done here.
    if (pStream->Read(&value, sizeof(T)) != sizeof(T))
        return pState->Error("unable to read");
    // The cast to R decides the script value: readUInt32 on the bytes of 0xFFFFFFFF answers -1.
    pState->m_RVal.AddNumber(static_cast<R>(value));
    return true;
}

// writeInt8 .. writeDouble: the argument converted through S, then stored as T.
template <typename T, typename S> bool StreamWriteNumber(CNativeState* pState, int, void* pUserData)
{
    Stream* pStream = GetThisOpenStream(pState, pUserData);
    S source;
    if (!pStream || !pState->CheckNumber(0, source))
        return false;
    // The cast keeps the low bits for an integer T: writeUInt8(300) stores 44, writeInt8(200)
    // stores the bits of -56.
    T value = static_cast<T>(source);
    if (pStream->Write(&value, sizeof(T)) != sizeof(T))
        return pState->Error("unable to write");
    return true;
}

} // namespace

void RegisterStreamClass(CScripting* pScripting)
{
    ReflectedClass* pClass = pScripting->GetRoot()->NewClass(GetWellKnownClassName(WELLKNOWN_STREAM), nullptr);
    pClass->RegisterFunction("close", "t", StreamClose, pScripting);
    // Both measures come from one template picked by its bool parameter; neither property is given
    // a setter.
    pClass->AddProperty(pScripting, "length", ARGUMENT_LONGINTEGER, StreamGetMeasure<true>, nullptr);
    pClass->AddProperty(pScripting, "position", ARGUMENT_LONGINTEGER, StreamGetMeasure<false>, nullptr);
    pClass->RegisterFunction("readBytes", "ti", StreamReadBytes, pScripting);
    pClass->RegisterFunction("readString", "t", StreamReadString, pScripting);
    pClass->RegisterFunction("readLine", "t", StreamReadLine, pScripting, REFLECTED_FLAG_OBSOLETE);
    pClass->RegisterFunction("writeBytes", "ts", StreamWriteBytes, pScripting);
    pClass->RegisterFunction("writeString", "ts", StreamWriteString, pScripting);

    // Up to 32 bits the readers answer 32-bit integers (so readUInt32 wraps to
    // negative values), 64-bit readers answer 64-bit integers.
    pClass->RegisterFunction("readInt8", "t", StreamReadNumber<int8_t, int32_t>, pScripting);
    pClass->RegisterFunction("readUInt8", "t", StreamReadNumber<uint8_t, int32_t>, pScripting);
    pClass->RegisterFunction("readInt16", "t", StreamReadNumber<int16_t, int32_t>, pScripting);
    pClass->RegisterFunction("readUInt16", "t", StreamReadNumber<uint16_t, int32_t>, pScripting);
    pClass->RegisterFunction("readInt32", "t", StreamReadNumber<int32_t, int32_t>, pScripting);
    pClass->RegisterFunction("readUInt32", "t", StreamReadNumber<uint32_t, int32_t>, pScripting);
    pClass->RegisterFunction("readInt64", "t", StreamReadNumber<int64_t, int64_t>, pScripting);
    // readUInt64 likewise answers negative numbers for stored values above 9223372036854775807.
    pClass->RegisterFunction("readUInt64", "t", StreamReadNumber<uint64_t, int64_t>, pScripting);
    pClass->RegisterFunction("readFloat", "t", StreamReadNumber<float, float>, pScripting);
    pClass->RegisterFunction("readDouble", "t", StreamReadNumber<double, double>, pScripting);

    // Integer writers take a 64-bit signed argument and narrow it; writeUInt64 alone takes
    // uint64_t, so its full range can be passed.
    pClass->RegisterFunction("writeInt8", "ti", StreamWriteNumber<int8_t, int64_t>, pScripting);
    pClass->RegisterFunction("writeUInt8", "ti", StreamWriteNumber<uint8_t, int64_t>, pScripting);
    pClass->RegisterFunction("writeInt16", "ti", StreamWriteNumber<int16_t, int64_t>, pScripting);
    pClass->RegisterFunction("writeUInt16", "ti", StreamWriteNumber<uint16_t, int64_t>, pScripting);
    pClass->RegisterFunction("writeInt32", "ti", StreamWriteNumber<int32_t, int64_t>, pScripting);
    pClass->RegisterFunction("writeUInt32", "ti", StreamWriteNumber<uint32_t, int64_t>, pScripting);
    pClass->RegisterFunction("writeInt64", "ti", StreamWriteNumber<int64_t, int64_t>, pScripting);
    pClass->RegisterFunction("writeUInt64", "ti", StreamWriteNumber<uint64_t, uint64_t>, pScripting);
    pClass->RegisterFunction("writeFloat", "tf", StreamWriteNumber<float, float>, pScripting);
    pClass->RegisterFunction("writeDouble", "tf", StreamWriteNumber<double, double>, pScripting);
}

} // namespace Lumen3D
