// Packet header writing and checking, and the deferred fields of list bodies.
#include "Network/Packet.h"

#include "Engine/Streams/BinaryWriter.h"

namespace Lumen3D
{

Packet::Packet(uint32_t uiId)
{
    // Stack packets are never released to zero: the writer's reference comes and goes.
    CBinaryWriter Writer(this);
    Writer.WriteUInt32(PACKET_MAGIC);
    Writer.WriteUInt32(uiId);
}

bool ReadPacketHeader(Stream* pStream, uint32_t& uiId)
{
    // One read for both fields: this runs for every packet received, and a
    // header that is short anywhere is dropped all the same.
    uint32_t auiHeader[2];
    if (pStream->Read(auiHeader, sizeof(auiHeader)) != sizeof(auiHeader) || auiHeader[0] != PACKET_MAGIC)
        return false;
    uiId = auiHeader[1];
    return true;
}

bool CDeferredUInt16::Reserve(Stream* pStream)
{
    m_pStream = pStream;
    m_uiPosition = pStream->Tell();
    uint16_t usPlaceholder = 0;
    return pStream->Write(&usPlaceholder, sizeof(usPlaceholder)) == sizeof(usPlaceholder);
}

bool CDeferredUInt16::Fill(uint16_t usValue)
{
    LASSERT(m_pStream);
    if (!m_pStream)
        return false;
    uint64_t uiEnd = m_pStream->Tell();
    if (!m_pStream->Seek(static_cast<int64_t>(m_uiPosition), SEEK_ORIGIN_SET))
        return false;
    bool bWritten = m_pStream->Write(&usValue, sizeof(usValue)) == sizeof(usValue);
    return m_pStream->Seek(static_cast<int64_t>(uiEnd), SEEK_ORIGIN_SET) && bWritten;
}

bool CDeferredUInt16::FillLength()
{
    LASSERT(m_pStream);
    if (!m_pStream)
        return false;
    uint64_t uiLength = m_pStream->Tell() - (m_uiPosition + sizeof(uint16_t));
    if (uiLength > UINT16_MAX)
        return false;
    return Fill(static_cast<uint16_t>(uiLength));
}

CRecordListPacket::CRecordListPacket(uint32_t uiId) : Packet(uiId)
{
    m_Count.Reserve(this);
}

bool CRecordListPacket::CountRecord()
{
    if (m_usCount == MAX_RECORDS)
        return false;
    ++m_usCount;
    return true;
}

bool CRecordListPacket::Finish()
{
    if (m_usCount == 0)
        return false;
    return m_Count.Fill(m_usCount);
}

} // namespace Lumen3D
