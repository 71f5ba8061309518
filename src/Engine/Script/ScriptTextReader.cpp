// The script class "TextReader": reads the text of a script stream whatever
// its byte-order mark, as UTF-8 lines, characters or all at once.
#include "Engine/Objects/ObjectValue.h"
#include "Engine/Streams/TextReader.h"
#include "ScriptLibraryHelpers.h"

#include <memory>
#include <string>

namespace Lumen3D
{

namespace
{

// Size of the stack buffer each readLine hands to CTextReader::ReadLine.
constexpr size_t MAX_LINE_LENGTH = 1024;

using CScriptTextReader = CObjectValue<std::unique_ptr<CTextReader>>;

// `this` as an open reader; "TextReader is closed" after close.
CTextReader* GetThisReader(CNativeState* pState, void* pUserData)
{
    // Checks that `this` is an object of the TextReader class before its unique_ptr is looked at.
    auto* pThis =
        GetThisAs<CScriptTextReader>(pState, pUserData, WELLKNOWN_TEXTREADER);
    if (!pThis)
        return nullptr;
    // Close resets m_Value, so every reading method, all of which come through here, fails with
    // this error afterwards.
    if (!pThis->m_Value)
    {
        pState->Error("TextReader is closed");
        return nullptr;
    }
    return pThis->m_Value.get();
}

// new TextReader (stream).
bool TextReaderConstruct(CNativeState* pState, int, void* pUserData)
{
    Stream* pStream = pState->CheckStream(0);
    if (!pStream)
        return false;
    // The new object owns its CTextReader through the unique_ptr; the stream itself is passed as a
    // plain pointer.
    auto* pReader = new CScriptTextReader(std::make_unique<CTextReader>(pStream));
    pReader->SetReflectedClass(LibraryClass(pUserData, WELLKNOWN_TEXTREADER));
    return ReturnNewObject(pState, pReader);
}

bool TextReaderClose(CNativeState* pState, int, void* pUserData)
{
    // Looked up directly rather than through GetThisReader, so closing an already closed reader is
    // not an error: resetting an empty unique_ptr does nothing.
    auto* pThis =
        GetThisAs<CScriptTextReader>(pState, pUserData, WELLKNOWN_TEXTREADER);
    if (!pThis)
        return false;
    pThis->m_Value.reset();
    return true;
}

bool TextReaderLoadText(CNativeState* pState, int, void* pUserData)
{
    CTextReader* pReader = GetThisReader(pState, pUserData);
    if (!pReader)
        return false;
    std::string strText = pReader->ReadAll();
    pState->m_RVal.AddString(strText.data(), strText.size());
    return true;
}

bool TextReaderReadLine(CNativeState* pState, int, void* pUserData)
{
    CTextReader* pReader = GetThisReader(pState, pUserData);
    if (!pReader)
        return false;
    char szLine[MAX_LINE_LENGTH];
    size_t uiLength;
    // A false result answers null, not an error, so a script can read lines until it gets null.
    if (pReader->ReadLine(szLine, sizeof(szLine), uiLength))
        pState->m_RVal.AddString(szLine, uiLength);
    else
        pState->m_RVal.AddNull();
    return true;
}

bool TextReaderReadCharacter(CNativeState* pState, int, void* pUserData)
{
    CTextReader* pReader = GetThisReader(pState, pUserData);
    if (!pReader)
        return false;
    // A stray byte is skipped without a value of its own: scripts see it as the replacement character.
    uint32_t uiCharacter = 0xFFFD;
    // True answers the character as a 32-bit script number; false answers null.
    if (pReader->ReadCharacter(uiCharacter))
        pState->m_RVal.AddNumber(static_cast<int32_t>(uiCharacter));
    else
        pState->m_RVal.AddNull();
    return true;
}

} // namespace

void RegisterTextReaderClass(CScripting* pScripting)
{
    ReflectedClass* pClass = pScripting->GetRoot()->NewClass(GetWellKnownClassName(WELLKNOWN_TEXTREADER), nullptr);
        // The constructor takes one stream argument, read by CheckStream(0).
        pClass->RegisterConstructor("tx", TextReaderConstruct, pScripting);
    pClass->RegisterFunction("close", "t", TextReaderClose, pScripting);
    pClass->RegisterFunction("loadText", "t", TextReaderLoadText, pScripting);
    pClass->RegisterFunction("readLine", "t", TextReaderReadLine, pScripting);
    pClass->RegisterFunction("readCharacter", "t", TextReaderReadCharacter, pScripting);
}

} // namespace Lumen3D
