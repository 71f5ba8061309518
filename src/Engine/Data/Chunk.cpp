// Reading chunk records. The input is an untrusted file: every size is checked
// against what the stream still holds before anything is allocated or skipped,
// and nesting is bounded so a crafted file cannot exhaust the stack.
#include "Engine/Data/Chunk.h"

#include "Engine/Core/Assert.h"
#include "Engine/Core/Error.h"
#include "Engine/Data/ChunkTypes.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/StreamRangeStream.h"

#include <algorithm>

namespace Lumen3D
{

namespace
{

// The smallest child record: type id, a one-byte name prefix, data size and child count.
constexpr uint64_t MIN_CHILD_RECORD = 4 + 1 + 4 + 4;

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char ca = a[i], cb = b[i];
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
    }
    return true;
}

} // namespace

struct CChunk::SInput
{
    Stream* m_pStream;
    CBinaryReader m_Reader;
    uint64_t m_uiEnd;

    uint64_t Remaining() const
    {
        uint64_t uiPosition = m_pStream->Tell();
        return uiPosition < m_uiEnd ? m_uiEnd - uiPosition : 0;
    }

    bool Skip(uint64_t uiCount)
    {
        if (uiCount > Remaining())
            return false;
        return m_pStream->Seek(static_cast<int64_t>(uiCount), SEEK_ORIGIN_CUR);
    }
};

CChunk::~CChunk()
{
    // A chunk still held by a parent is only ever destroyed by that parent, which
    // owns it; so here only the children's links need cutting.
    for (auto& pChild : m_Children)
        pChild->m_pParent = nullptr;
    m_Children.clear();
}

bool CChunk::ReadData(Stream*)
{
    return true;
}

bool CChunk::WriteData(Stream*)
{
    return true;
}

bool CChunk::Read(Stream* pStream)
{
    if (pStream == nullptr)
        return SetError("No stream to read the chunk from");
    SInput Input{pStream, CBinaryReader(pStream), pStream->GetLength()};
    return ReadRecord(Input, 0);
}

bool CChunk::ReadRecord(SInput& Input, unsigned uiDepth)
{
    LASSERT(m_Children.size() == 0);
    if (!m_Children.empty())
        return SetError("Chunk '%s' already has children", m_strName.c_str());
    if (uiDepth > MAX_DEPTH)
        return SetError("Chunks nested deeper than %u levels", MAX_DEPTH);

    const bool bVersion6 = m_uiVersion == 6;
    CBinaryReader& Reader = Input.m_Reader;

    uint16_t usHeaderSize = 0;
    if (bVersion6 && !Reader.ReadUInt16(usHeaderSize))
        return SetError("Truncated chunk header");
    if (!Reader.ReadString(m_strName))
        return SetError("Truncated chunk name");

    uint32_t uiSectionSize = 0;
    if (bVersion6)
    {
        // The header size counts the name with a one-byte length prefix.
        uint64_t uiNamePart = m_strName.size() + 1;
        if (usHeaderSize < uiNamePart || !Input.Skip(usHeaderSize - uiNamePart))
            return SetError("Chunk '%s' has a bad header size", m_strName.c_str());
        if (!Reader.ReadUInt32(uiSectionSize))
            return SetError("Truncated chunk '%s'", m_strName.c_str());
    }

    uint32_t uiDataSize;
    if (!Reader.ReadUInt32(uiDataSize) || uiDataSize > Input.Remaining())
        return SetError("Chunk '%s' announces more data than the file holds", m_strName.c_str());
    uint64_t uiDataStart = Input.m_pStream->Tell();
    {
        Strong<Stream> pRange = Strong<Stream>::Adopt(new CStreamRangeStream(Input.m_pStream, uiDataStart, uiDataSize));
        if (!ReadData(pRange.Get()))
            return SetError("Chunk '%s' has unreadable data", m_strName.c_str());
    }
    // Whatever ReadData consumed, the record continues right after the data.
    if (!Input.m_pStream->Seek(static_cast<int64_t>(uiDataStart + uiDataSize), SEEK_ORIGIN_SET))
        return SetError("Truncated chunk '%s'", m_strName.c_str());

    uint32_t uiChildCount;
    if (bVersion6)
    {
        if (uiSectionSize < 4ull + uiDataSize || !Input.Skip(uiSectionSize - 4ull - uiDataSize))
            return SetError("Chunk '%s' has a bad section size", m_strName.c_str());
        uint16_t usCount;
        if (!Reader.ReadUInt16(usCount))
            return SetError("Truncated chunk '%s'", m_strName.c_str());
        uiChildCount = usCount;
    }
    else if (!Reader.ReadUInt32(uiChildCount))
        return SetError("Truncated chunk '%s'", m_strName.c_str());

    return ReadChildren(Input, uiChildCount, uiDepth);
}

bool CChunk::ReadChildren(SInput& Input, uint32_t uiCount, unsigned uiDepth)
{
    // Reserve only what the rest of the file could possibly hold.
    m_Children.reserve(std::min<uint64_t>(uiCount, Input.Remaining() / MIN_CHILD_RECORD));
    for (uint32_t i = 0; i < uiCount; ++i)
    {
        uint32_t uiType;
        if (!Input.m_Reader.ReadUInt32(uiType))
            return SetError("Chunk '%s' holds fewer children than it announces", m_strName.c_str());
        std::unique_ptr<CChunk> pChild = CChunkTypes::m_Global._Create(uiType);
        pChild->m_pParent = this;
        pChild->m_uiVersion = m_uiVersion;
        pChild->m_uiIndex = m_Children.size();
        if (!pChild->ReadRecord(Input, uiDepth + 1))
            return false; // the child and everything read so far go with the tree
        pChild->Process();
        m_Children.push_back(std::move(pChild));
    }
    return true;
}

CChunk* CChunk::FindChunk(uint32_t uiType, size_t uiFirst, std::string_view Name) const
{
    for (size_t i = uiFirst; i < m_Children.size(); ++i)
    {
        CChunk* pChild = m_Children[i].get();
        if (pChild->m_uiType == uiType && EqualsIgnoringCase(pChild->m_strName, Name))
            return pChild;
    }
    return nullptr;
}

std::unique_ptr<CChunk> CChunk::Orphan()
{
    if (m_pParent == nullptr)
        return nullptr;
    auto& Siblings = m_pParent->m_Children;
    auto it = (m_uiIndex < Siblings.size() && Siblings[m_uiIndex].get() == this)
                  ? Siblings.begin() + static_cast<ptrdiff_t>(m_uiIndex)
                  : std::find_if(Siblings.begin(), Siblings.end(), [this](auto& p) { return p.get() == this; });
    LASSERT(it != Siblings.end());
    if (it == Siblings.end())
        return nullptr;
    std::unique_ptr<CChunk> pSelf = std::move(*it);
    it = Siblings.erase(it);
    // Later siblings keep their recorded index equal to their position.
    for (; it != Siblings.end(); ++it)
        --(*it)->m_uiIndex;
    m_pParent = nullptr;
    m_uiIndex = 0;
    return pSelf;
}

void CChunk::AddChild(std::unique_ptr<CChunk> pChild)
{
    LASSERT(pChild && pChild->m_pParent == nullptr);
    if (!pChild || pChild->m_pParent != nullptr)
        return;
    pChild->m_pParent = this;
    pChild->m_uiIndex = m_Children.size();
    m_Children.push_back(std::move(pChild));
}

} // namespace Lumen3D
