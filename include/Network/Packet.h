/*
 * Packets of the game port: a growable stream that begins with the 8-byte
 * header (magic, packet id), the delivery classes a sender picks, and the one
 * builder for bodies that start with a record count known only at the end.
 */
#pragma once

#include "Engine/Streams/Stream.h"
#include "Engine/Streams/UnlimitedStream.h"

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

constexpr uint32_t PACKET_MAGIC = 0x54523402;
constexpr size_t PACKET_HEADER_SIZE = 8;

/// Carried with queued packets; the ENet transport orders nothing by it.
enum ePacketPriority : uint32_t
{
    PACKET_PRIORITY_IMMEDIATE = 0,
    PACKET_PRIORITY_HIGH = 1,
    PACKET_PRIORITY_MEDIUM = 2,
    PACKET_PRIORITY_LOW = 3,
};

/// Bit set; without the first two bits a packet is unreliable but sequenced.
enum ePacketFlags : uint32_t
{
    PACKET_FLAG_NONE = 0,
    PACKET_FLAG_RELIABLE = 1,
    PACKET_FLAG_UNSEQUENCED = 2,
    PACKET_FLAG_EVERYONE = 4,
};

/// Bits of ePacketFlags that are handed to ENet unchanged.
constexpr uint32_t PACKET_FLAGS_TRANSPORT = PACKET_FLAG_RELIABLE | PACKET_FLAG_UNSEQUENCED;

enum ePacketChannel : uint8_t
{
    PACKET_CHANNEL_DEFAULT = 0,
    PACKET_CHANNEL_SYNC = 1,
    PACKET_CHANNEL_SESSION = 2,
};

/// A message: the header is written by the constructor, the body follows it.
class Packet : public CUnlimitedStream
{
public:
    explicit Packet(uint32_t uiId);
};

/// Reads and checks the header; false (drop silently) on a short stream or a wrong magic.
bool ReadPacketHeader(Stream* pStream, uint32_t& uiId);

/// A uint16 written first as a placeholder and filled in once its value is known.
class CDeferredUInt16
{
public:
    /// Reserves two bytes at the stream's position; false if they cannot be written.
    bool Reserve(Stream* pStream);
    /// Writes the value into the reserved bytes and returns to where the stream was.
    bool Fill(uint16_t usValue);
    /// Fills in the number of bytes written after the field; false above 65535.
    bool FillLength();

private:
    Stream* m_pStream = nullptr;
    uint64_t m_uiPosition = 0;
};

/// A packet whose body is a uint16 record count followed by the records.
/// Write a record, then count it; Finish writes the count.
class CRecordListPacket : public Packet
{
public:
    static constexpr uint16_t MAX_RECORDS = UINT16_MAX;

    explicit CRecordListPacket(uint32_t uiId);

    /// Counts the record just written; false when the list is already full.
    bool CountRecord();
    uint16_t GetRecordCount() const { return m_usCount; }
    bool IsFull() const { return m_usCount == MAX_RECORDS; }
    /// Writes the count; false when the list is empty, which is never worth sending.
    bool Finish();

private:
    CDeferredUInt16 m_Count;
    uint16_t m_usCount = 0;
};

} // namespace Lumen3D
