/*
 * The chunk tree structured documents are held in. A chunk has a type id, a
 * name, data of its own kind and an ordered list of owned children; the
 * binary "ZAZ" form stores exactly this tree, and XML documents are turned
 * into the same tree of element chunks.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Lumen3D
{

class Stream;

/// Type ids of the chunk kinds the registry knows from the start.
enum eChunkType : uint32_t
{
    CHUNK_DATA = 1,
    CHUNK_IMAGEDATA = 5,
    CHUNK_HISTORY = 21,
    CHUNK_TEXTURE = 72,
    CHUNK_ELEMENT = 93,
};

/// Version of chunks made in memory; the newest version the reader accepts.
constexpr uint32_t CHUNK_VERSION_CURRENT = 8;

class CChunk
{
public:
    /// Deepest nesting a file may have; deeper trees are refused instead of exhausting the stack.
    static constexpr unsigned MAX_DEPTH = 256;

    explicit CChunk(uint32_t uiType) : m_uiType(uiType) {}
    virtual ~CChunk();
    CChunk(const CChunk&) = delete;
    CChunk& operator=(const CChunk&) = delete;

    /// Reads the chunk's own data from a stream limited to exactly that data.
    virtual bool ReadData(Stream* pStream);
    /// Writes the chunk's own data.
    virtual bool WriteData(Stream* pStream);
    /// Runs once the chunk and all its children have been read.
    virtual void Process() {}

    /// Reads this chunk's record (name, data, children) in the chunk's version.
    bool Read(Stream* pStream);

    /// First child at or after uiFirst with that type id whose name matches ignoring ASCII case.
    CChunk* FindChunk(uint32_t uiType, size_t uiFirst, std::string_view Name) const;

    /// Detaches the chunk from its parent and hands over the parent's ownership (null without parent).
    std::unique_ptr<CChunk> Orphan();
    /// Appends a child; this chunk takes ownership and becomes its parent.
    void AddChild(std::unique_ptr<CChunk> pChild);

    size_t GetIndex() const { return m_uiIndex; }
    uint32_t GetVersion() const { return m_uiVersion; }
    void SetVersion(uint32_t uiVersion) { m_uiVersion = uiVersion; }
    uint32_t GetType() const { return m_uiType; }
    CChunk* GetParent() const { return m_pParent; }
    const std::string& GetName() const { return m_strName; }
    void SetName(std::string_view Name) { m_strName = Name; }
    size_t GetChildCount() const { return m_Children.size(); }
    CChunk* GetChild(size_t uiIndex) const { return uiIndex < m_Children.size() ? m_Children[uiIndex].get() : nullptr; }

private:
    struct SInput;
    bool ReadRecord(SInput& Input, unsigned uiDepth);
    bool ReadChildren(SInput& Input, uint32_t uiCount, unsigned uiDepth);

    size_t m_uiIndex = 0;
    uint32_t m_uiVersion = CHUNK_VERSION_CURRENT;
    uint32_t m_uiType;
    CChunk* m_pParent = nullptr;
    std::string m_strName;
    std::vector<std::unique_ptr<CChunk>> m_Children;
};

/// The top container of a chunk file; it has no data of its own.
class CRootChunk : public CChunk
{
public:
    CRootChunk() : CChunk(0) {}
};

} // namespace Lumen3D
