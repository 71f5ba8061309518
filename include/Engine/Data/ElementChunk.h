/*
 * CElementChunk: one element of a structured document (server.xml, meta.xml,
 * maps, documents scripts load): a name, a text and string attributes, with
 * element children. Load reads a document stored either as XML or as a binary
 * chunk file and yields the same tree for both.
 */
#pragma once

#include "Engine/Data/Chunk.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentString.h"

#include <memory>
#include <string_view>

namespace tinyxml2
{
class XMLElement;
}

namespace Lumen3D
{

class CElementChunk : public CChunk
{
public:
    CElementChunk();

    /// Reads the text's payload, then the attribute map's payload.
    bool ReadData(Stream* pStream) override;
    /// Writes the text's payload, then the attribute map's payload.
    bool WriteData(Stream* pStream) override;

    /// Loads a document from the stream's start (chunk file or XML); null when it holds no element.
    static std::unique_ptr<CElementChunk> Load(Stream* pStream);

    /// Fills this element and its element children from an XML element.
    void Associate(const tinyxml2::XMLElement* pElement);

    /// The bytes of a string attribute of exactly that name, or null when missing or not a string.
    const char* Attribute(std::string_view Name, size_t* puiLength = nullptr) const;

    /// The element's text (empty by default).
    std::string_view GetText() const { return m_pText->GetView(); }
    CArgumentString* GetTextArgument() const { return m_pText.Get(); }
    void SetText(std::string_view Text) { m_pText->SetString(Text.data(), Text.size()); }
    CArgumentMap* GetAttributes() const { return m_pAttributes.Get(); }

    /// The first element child at or after uiFirst whose name matches ignoring ASCII case.
    CElementChunk* FindElement(std::string_view Name, size_t uiFirst = 0) const;
    /// The child at that index when it is an element, else null.
    CElementChunk* GetElement(size_t uiIndex) const;

private:
    Strong<CArgumentString> m_pText;
    Strong<CArgumentMap> m_pAttributes;
};

} // namespace Lumen3D
