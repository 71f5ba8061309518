// Element chunks and the document loader. XML goes through the text reader
// first (so UTF-16 and byte-order marks are handled once, in one place) and is
// then parsed by tinyxml2 with collapsed white space, which treats text the way
// TinyXML's default did: leading and trailing blanks dropped, runs condensed.
#include "Engine/Data/ElementChunk.h"

#include "Engine/Data/ChunkFile.h"
#include "Engine/Streams/TextReader.h"

#include <tinyxml2.h>

namespace Lumen3D
{

CElementChunk::CElementChunk()
    : CChunk(CHUNK_ELEMENT), m_pText(Strong<CArgumentString>::Adopt(new CArgumentString())),
      m_pAttributes(Strong<CArgumentMap>::Adopt(new CArgumentMap()))
{
}

bool CElementChunk::ReadData(Stream* pStream)
{
    return m_pText->Read(pStream) && m_pAttributes->Read(pStream);
}

bool CElementChunk::WriteData(Stream* pStream)
{
    return m_pText->Write(pStream) && m_pAttributes->Write(pStream);
}

std::unique_ptr<CElementChunk> CElementChunk::Load(Stream* pStream)
{
    if (pStream == nullptr)
        return nullptr;

    if (IsChunkFile(pStream))
    {
        std::unique_ptr<CRootChunk> pRoot = LoadChunkFile(pStream);
        if (pRoot)
        {
            // A registered factory may have replaced the element kind, so the class is checked, not just the id.
            auto* pFirst = dynamic_cast<CElementChunk*>(pRoot->GetChild(0));
            if (pFirst == nullptr || pFirst->GetType() != CHUNK_ELEMENT)
                return nullptr;
            pFirst->Orphan().release();
            return std::unique_ptr<CElementChunk>(pFirst);
        }
        // A chunk file that fails to read is tried as XML, which yields nothing.
    }

    if (!pStream->Seek(0, SEEK_ORIGIN_SET))
        return nullptr;
    CTextReader Reader(pStream);
    Reader.DetermineEncoding();
    std::string strText = Reader.ReadAll();
    if (strText.empty())
        return nullptr;

    tinyxml2::XMLDocument Document(true, tinyxml2::COLLAPSE_WHITESPACE);
    Document.Parse(strText.data(), strText.size());
    const tinyxml2::XMLElement* pRootElement = Document.FirstChildElement();
    if (pRootElement == nullptr)
        return nullptr;
    auto pElement = std::make_unique<CElementChunk>();
    pElement->Associate(pRootElement);
    return pElement;
}

void CElementChunk::Associate(const tinyxml2::XMLElement* pElement)
{
    SetName(pElement->Name());

    // Only a leading text node counts: text after a comment or a child element is not seen.
    const tinyxml2::XMLNode* pFirst = pElement->FirstChild();
    if (const tinyxml2::XMLText* pText = pFirst ? pFirst->ToText() : nullptr)
        SetText(pText->Value());

    for (const tinyxml2::XMLAttribute* pAttribute = pElement->FirstAttribute(); pAttribute;
         pAttribute = pAttribute->Next())
        m_pAttributes->Set(pAttribute->Name(), new CArgumentString(std::string_view(pAttribute->Value())));

    for (const tinyxml2::XMLElement* pChild = pElement->FirstChildElement(); pChild;
         pChild = pChild->NextSiblingElement())
    {
        auto pChunk = std::make_unique<CElementChunk>();
        pChunk->Associate(pChild);
        AddChild(std::move(pChunk));
    }
}

const char* CElementChunk::Attribute(std::string_view Name, size_t* puiLength) const
{
    CArgument* pValue = m_pAttributes->Get(Name);
    if (pValue == nullptr || pValue->GetType() != ARGUMENT_STRING)
        return nullptr;
    auto* pString = static_cast<CArgumentString*>(pValue);
    if (puiLength)
        *puiLength = pString->GetLength();
    return pString->GetString();
}

CElementChunk* CElementChunk::FindElement(std::string_view Name, size_t uiFirst) const
{
    return dynamic_cast<CElementChunk*>(FindChunk(CHUNK_ELEMENT, uiFirst, Name));
}

CElementChunk* CElementChunk::GetElement(size_t uiIndex) const
{
    CChunk* pChild = GetChild(uiIndex);
    return pChild && pChild->GetType() == CHUNK_ELEMENT ? dynamic_cast<CElementChunk*>(pChild) : nullptr;
}

} // namespace Lumen3D
