// Reading "ZAZ" chunk files. A compressed body is inflated into memory that
// grows only as inflated bytes arrive, and must produce every byte its header
// announces: a short or broken stream fails the read instead of leaving part
// of the body undefined.
#include "Engine/Data/ChunkFile.h"

#include "Engine/Core/Error.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace Lumen3D
{

namespace
{

constexpr uint8_t BODY_COMPRESSED = 0x5A;
constexpr uint8_t BODY_PLAIN = 0xFF;
constexpr uint32_t OLDEST_VERSION = 6;

bool ReadHeader(Stream* pStream, uint8_t& ucForm, uint32_t& uiVersion)
{
    uint8_t aucMagic[4];
    CBinaryReader Reader(pStream);
    if (!pStream->Seek(0, SEEK_ORIGIN_SET) || !Reader.ReadBytes(aucMagic, 4) || memcmp(aucMagic, "ZAZ", 3) != 0)
        return false;
    ucForm = aucMagic[3];
    if (ucForm != BODY_COMPRESSED && ucForm != BODY_PLAIN)
        return false;
    return Reader.ReadUInt32(uiVersion) && uiVersion >= OLDEST_VERSION && uiVersion <= CHUNK_VERSION_CURRENT;
}

bool Inflate(Stream* pStream, std::vector<uint8_t>& Body)
{
    CBinaryReader Reader(pStream);
    uint32_t uiInflatedSize, uiCompressedSize, uiIgnored;
    if (!Reader.ReadUInt32(uiInflatedSize) || !Reader.ReadUInt32(uiCompressedSize) || !Reader.ReadUInt32(uiIgnored))
        return SetError("Truncated chunk file header");
    if (uiInflatedSize > CHUNK_FILE_MAX_INFLATED_SIZE)
        return SetError("Chunk file body of %u bytes is too large", uiInflatedSize);
    uint64_t uiRemaining = pStream->GetLength() - pStream->Tell();
    if (uiCompressedSize > uiRemaining)
        return SetError("Chunk file announces more compressed data than it holds");

    std::vector<uint8_t> Compressed(uiCompressedSize);
    if (!Reader.ReadBytes(Compressed.data(), Compressed.size()))
        return SetError("Truncated chunk file body");

    z_stream Inflater{};
    if (inflateInit(&Inflater) != Z_OK)
        return SetError("Cannot start inflating the chunk file");
    Inflater.next_in = Compressed.data();
    Inflater.avail_in = uiCompressedSize;
    Body.resize(std::min<uint32_t>(uiInflatedSize, 1024 * 1024));
    int iResult = Z_OK;
    while (Inflater.total_out < uiInflatedSize)
    {
        if (Inflater.total_out == Body.size())
            Body.resize(std::min<uint64_t>(uiInflatedSize, Body.size() * 2));
        Inflater.next_out = Body.data() + Inflater.total_out;
        Inflater.avail_out = static_cast<uInt>(Body.size() - Inflater.total_out);
        iResult = inflate(&Inflater, Z_NO_FLUSH);
        if (iResult != Z_OK)
            break; // the end of the stream, or an error: either way no more bytes come
    }
    uint64_t uiProduced = Inflater.total_out;
    inflateEnd(&Inflater);
    if (uiProduced < uiInflatedSize)
        return SetError("Chunk file body inflates to %llu of its %u bytes", static_cast<unsigned long long>(uiProduced),
                        uiInflatedSize);
    return true;
}

} // namespace

bool IsChunkFile(Stream* pStream)
{
    uint8_t ucForm;
    uint32_t uiVersion;
    return pStream && ReadHeader(pStream, ucForm, uiVersion);
}

std::unique_ptr<CRootChunk> LoadChunkFile(Stream* pStream)
{
    uint8_t ucForm;
    uint32_t uiVersion;
    if (pStream == nullptr || !ReadHeader(pStream, ucForm, uiVersion))
    {
        SetError("Not a chunk file");
        return nullptr;
    }
    if (uiVersion >= 8 && !pStream->Seek(4, SEEK_ORIGIN_CUR))
        return nullptr;

    std::vector<uint8_t> Body;
    Strong<Stream> pBody(pStream);
    if (ucForm == BODY_COMPRESSED)
    {
        if (!Inflate(pStream, Body))
            return nullptr;
        pBody = Strong<Stream>::Adopt(new CMemoryStream(Body.data(), Body.size()));
    }

    // The body starts with the top chunk's type id; the top chunk is always a root.
    uint32_t uiTopType;
    if (!CBinaryReader(pBody.Get()).ReadUInt32(uiTopType))
    {
        SetError("Truncated chunk file body");
        return nullptr;
    }
    auto pRoot = std::make_unique<CRootChunk>();
    pRoot->SetVersion(uiVersion);
    if (!pRoot->Read(pBody.Get()))
        return nullptr;
    return pRoot;
}

} // namespace Lumen3D
