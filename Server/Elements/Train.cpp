// The train's create part and sync record.
#include "Server/Elements/Train.h"

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Server/Elements/SyncValues.h"

namespace Lumen3D
{

CServerTrain::CServerTrain(CNetObjectMgr* pManager) : CServerVehicle(pManager)
{
    m_iType = ELEMENT_TRAIN;
    SetFlag(NETOBJECT_DISTANCE_STREAMING, false);
    SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
}

uint8_t CServerTrain::GetTrainFlags() const
{
    // Packs four bools into the low bits: flag0 off with derailed, headlights and taillights on
    // gives 2 | 4 | 8 = 14.
    return static_cast<uint8_t>((m_bTrainFlag0 ? 1 : 0) | (m_bDerailed ? 2 : 0) | (m_bHeadlights ? 4 : 0) |
                                (m_bTaillights ? 8 : 0));
}

bool CServerTrain::WriteCreatePacket(Stream* pStream)
{
    CBinaryWriter Writer(pStream);
    return CServerVehicle::WriteCreatePacket(pStream) && Writer.WriteUInt8(GetTrainFlags()) &&
           Writer.WriteUInt8(m_ucTrack);
}

bool CServerTrain::ReadCreatePacket(Stream* pStream)
{
    CBinaryReader Reader(pStream);
    uint8_t ucFlags;
    if (!CServerVehicle::ReadCreatePacket(pStream) || !Reader.ReadUInt8(ucFlags) || !Reader.ReadUInt8(m_ucTrack))
        return false;
    // Unpacks the same bits GetTrainFlags packs; bits above 8 are ignored.
    m_bTrainFlag0 = (ucFlags & 1) != 0;
    m_bDerailed = (ucFlags & 2) != 0;
    m_bHeadlights = (ucFlags & 4) != 0;
    m_bTaillights = (ucFlags & 8) != 0;
    return true;
}

bool CServerTrain::WriteSyncPacket(Stream* pStream)
{
    CBinaryWriter Writer(pStream);
    // The flags byte leads so the reader knows which layout follows.
    if (!Writer.WriteUInt8(GetTrainFlags()))
        return false;
    // A derailed train sends the base part and physical record like any physical; on the track
    // only the two floats follow, with no base part.
    if (m_bDerailed)
        return CServerPhysical::WriteSyncPacket(pStream);
    return Writer.WriteSingle(m_fTrackPosition) && Writer.WriteSingle(m_fSpeed);
}

bool CServerTrain::ReadSyncPacket(Stream* pStream)
{
    CBinaryReader Reader(pStream);
    uint8_t ucFlags;
    if (!Reader.ReadUInt8(ucFlags))
        return false;
    // Only the derailed bit is the syncer's to report; the lights and the first flag are the server's.
    bool bDerailed = (ucFlags & 2) != 0;
    // The branch follows the incoming derailed bit, and m_bDerailed changes only once that branch
    // has read well, so a failed record leaves the flag and the old position data as they were.
    if (bDerailed)
    {
        if (!CServerPhysical::ReadSyncPacket(pStream))
            return false;
    }
    else
    {
        float fPosition, fSpeed;
        // Both floats must be finite before either is stored.
        if (!ReadFinite(Reader, fPosition) || !ReadFinite(Reader, fSpeed))
            return false;
        m_fTrackPosition = fPosition;
        m_fSpeed = fSpeed;
    }
    m_bDerailed = bDerailed;
    return true;
}

} // namespace Lumen3D
