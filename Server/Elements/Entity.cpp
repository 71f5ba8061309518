// The entity's create part, matrix sync, position, rotation and heading.
#include "Server/Elements/Entity.h"

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/NetGamesList.h"
#include "Multiplayer/PacketIds.h"
#include "Server/Elements/ElementPackets.h"
#include "Server/Elements/SyncValues.h"
#include "Server/GTAServerManager.h"

#include <cmath>

namespace Lumen3D
{

// Entities look for a syncer, send sync records and stream by distance; the building and object
// constructors turn the first two off again after this runs.
CServerEntity::CServerEntity(CNetObjectMgr* pManager) : CNetObject(pManager)
{
    m_iType = ELEMENT_ENTITY;
    SetFlag(NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC | NETOBJECT_DISTANCE_STREAMING, true);
}

// The create record is the base part, then model index (int32), interior (uint8) and creation kind
// (uint8); ReadCreatePacket reads the same fields in the same order, and CServerPed appends its
// ped type after them.
bool CServerEntity::WriteCreatePacket(Stream* pStream)
{
    if (!CNetObject::WriteCreatePacket(pStream))
        return false;
    CBinaryWriter Writer(pStream);
    return Writer.WriteInt32(m_iModelIndex) && Writer.WriteUInt8(m_ucInterior) && Writer.WriteUInt8(m_ucCreationKind);
}

bool CServerEntity::ReadCreatePacket(Stream* pStream)
{
    if (!CNetObject::ReadCreatePacket(pStream))
        return false;
    CBinaryReader Reader(pStream);
    return Reader.ReadInt32(m_iModelIndex) && Reader.ReadUInt8(m_ucInterior) && Reader.ReadUInt8(m_ucCreationKind);
}

// Writes the 16 floats raw, in memory order; true only when the stream took every byte.
bool CServerEntity::WriteMatrix(Stream* pStream) const
{
    return pStream->Write(m_Matrix.m, sizeof(m_Matrix.m)) == sizeof(m_Matrix.m);
}

bool CServerEntity::ReadMatrix(Stream* pStream)
{
    CBinaryReader Reader(pStream);
    return ReadFinite(Reader, m_Matrix);
}

bool CServerEntity::IsFourthGame() const
{
    // Every element class is made by the game manager's factory, which knows the game served.
    auto* pManager = static_cast<const ROZOVizovaManager*>(GetManager());
    // With no manager the answer is false; otherwise it compares the manager's game id.
    return pManager && pManager->GetGameId() == GAME_GTA_IV;
}

// The sync record is the base part followed by the whole matrix, so position and rotation travel
// together.
bool CServerEntity::WriteSyncPacket(Stream* pStream)
{
    return CNetObject::WriteSyncPacket(pStream) && WriteMatrix(pStream);
}

bool CServerEntity::ReadSyncPacket(Stream* pStream)
{
    return CNetObject::ReadSyncPacket(pStream) && ReadMatrix(pStream);
}

bool CServerEntity::SetPosition(const CVector3D& vecPosition)
{
    // The translation sits in elements 12 to 14; the rotation part is left as it is.
    m_Matrix.m[12] = vecPosition.x;
    m_Matrix.m[13] = vecPosition.y;
    m_Matrix.m[14] = vecPosition.z;
    return true;
}

bool CServerEntity::GetPosition(CVector3D& vecPosition)
{
    vecPosition = {m_Matrix.m[12], m_Matrix.m[13], m_Matrix.m[14]};
    return true;
}

bool CServerEntity::SetRotation(const CVector3D& vecRotation)
{
    // Building the rotation replaces the whole matrix, so the position is read first and written
    // back afterwards.
    CVector3D vecPosition;
    GetPosition(vecPosition);
    m_Matrix = CMatrix4x4::Rotation(vecRotation);
    return SetPosition(vecPosition);
}

bool CServerEntity::GetRotation(CVector3D& vecRotation)
{
    // Turns the upper 3x3 into a quaternion, picking the branch by the trace or the largest
    // diagonal term so the divisor s stays well away from zero, then turns the quaternion into
    // angles about X, Y and Z. For the identity matrix t is 3, s is 2, w is 1, k is 0.25 and x, y,
    // z are 0, so all three angles come out 0.
    const float* m = m_Matrix.m;
    float m00 = m[0], m01 = m[1], m02 = m[2], m10 = m[4], m11 = m[5], m12 = m[6], m20 = m[8], m21 = m[9], m22 = m[10];
    float w, x, y, z;
    float t = m00 + m11 + m22;
    if (t > 0.0f)
    {
        float s = std::sqrt(t + 1.0f);
        w = s / 2.0f;
        float k = 0.5f / s;
        x = (m12 - m21) * k;
        y = (m20 - m02) * k;
        z = (m01 - m10) * k;
    }
    else if (m00 >= m11 && m00 >= m22)
    {
        float s = std::sqrt(1.0f + m00 - m11 - m22);
        float k = 0.5f / s;
        x = s / 2.0f;
        y = (m01 + m10) * k;
        z = (m02 + m20) * k;
        w = (m12 - m21) * k;
    }
    else if (m11 > m22)
    {
        float s = std::sqrt(1.0f + m11 - m00 - m22);
        float k = 0.5f / s;
        y = s / 2.0f;
        x = (m01 + m10) * k;
        z = (m12 + m21) * k;
        w = (m20 - m02) * k;
    }
    else
    {
        float s = std::sqrt(1.0f + m22 - m00 - m11);
        float k = 0.5f / s;
        z = s / 2.0f;
        x = (m02 + m20) * k;
        y = (m12 + m21) * k;
        w = (m01 - m10) * k;
    }
    // Rounding can push fSinY to ±1 or past it, where asin has no real result; the pitch is then
    // set to ±π/2 with fSinY's sign.
    float fSinY = 2.0f * (w * y - z * x);
    vecRotation.x = std::atan2(2.0f * (w * x + y * z), 1.0f - 2.0f * (x * x + y * y));
    vecRotation.y = std::fabs(fSinY) >= 1.0f ? std::copysign(static_cast<float>(M_PI) / 2.0f, fSinY) : std::asin(fSinY);
    vecRotation.z = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z));
    return true;
}

void CServerEntity::SetHeading(float fHeading)
{
    // Writes a pure Z rotation into the upper 3x3 and clears the fourth column except m[15];
    // elements 12 to 14 are not touched, so the position stays. For π/2, c is 0 and s is 1, so
    // m[0] is 0 and m[1] is 1.
    float c = std::cos(fHeading), s = std::sin(fHeading);
    float* m = m_Matrix.m;
    m[0] = c, m[1] = s, m[2] = 0.0f, m[3] = 0.0f;
    m[4] = -s, m[5] = c, m[6] = 0.0f, m[7] = 0.0f;
    m[8] = 0.0f, m[9] = 0.0f, m[10] = 1.0f, m[11] = 0.0f;
    m[15] = 1.0f;
}

float CServerEntity::GetHeading()
{
    // Reads the heading back from the first row: after SetHeading(π/2) this is atan2(1, 0) = π/2.
    // Any tilt about X or Y is ignored.
    return std::atan2(m_Matrix.m[1], m_Matrix.m[0]);
}

void CServerEntity::SetModelIndex(int32_t iModel)
{
    // The field changes first; the packet carries the element id and then the model, and goes
    // nowhere when SendToRelated finds the element local or without a manager.
    m_iModelIndex = iModel;
    CElementPacket Out(PACKET_ELEMENT_MODEL, this);
    Out.Writer().WriteInt32(iModel);
    Out.SendToRelated();
}

void CServerEntity::SetInterior(uint8_t ucInterior)
{
    // Same pattern as SetModelIndex, with a single interior byte after the id.
    m_ucInterior = ucInterior;
    CElementPacket Out(PACKET_ELEMENT_INTERIOR, this);
    Out.Writer().WriteUInt8(ucInterior);
    Out.SendToRelated();
}

} // namespace Lumen3D
