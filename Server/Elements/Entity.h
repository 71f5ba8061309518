// CServerEntity: an element placed in the game world by a matrix, with a model
// and an interior. The base of every element that the game draws.
#pragma once

#include "Engine/Math/Matrix4x4.h"
#include "Multiplayer/NetObject.h"

#include <cstdint>

namespace Lumen3D
{

class CServerEntity : public CNetObject
{
public:
    static constexpr uint16_t MAX_SYNC_BLOB = 1024;

    explicit CServerEntity(CNetObjectMgr* pManager);

    bool ReadCreatePacket(Stream* pStream) override;
    bool WriteCreatePacket(Stream* pStream) override;
    bool ReadSyncPacket(Stream* pStream) override;
    bool WriteSyncPacket(Stream* pStream) override;
    bool SetPosition(const CVector3D& vecPosition) override;
    bool GetPosition(CVector3D& vecPosition) override;
    bool SetRotation(const CVector3D& vecRotation) override;
    bool GetRotation(CVector3D& vecRotation) override;

    /// Turns the matrix to a heading about Z (radians), keeping the position.
    virtual void SetHeading(float fHeading);
    virtual float GetHeading();
    /// Changes the model and tells the clients that have the element (packet 105).
    virtual void SetModelIndex(int32_t iModel);
    /// Changes the interior and tells the clients that have the element (packet 150).
    void SetInterior(uint8_t ucInterior);

    CMatrix4x4 m_Matrix = CMatrix4x4::Identity();
    int32_t m_iModelIndex = -1;
    uint8_t m_ucInterior = 0;
    int32_t m_iPedSyncWord = -1;
    CVector3D m_vecPedSyncVector;
    uint8_t m_ucCreationKind = 0;
    int32_t m_iClientLocalId = INVALID_NETWORK_ID;
    uint16_t m_usGameSyncBlobLength = 0;
    uint8_t m_aucGameSyncBlob[MAX_SYNC_BLOB] = {};

protected:
    /// The matrix alone, as the entity's sync record carries it.
    bool WriteMatrix(Stream* pStream) const;
    /// Reads a matrix of finite values; nothing changes otherwise.
    bool ReadMatrix(Stream* pStream);
    /// Whether the server serves the fourth game, whose records differ from the others'.
    bool IsFourthGame() const;
};

} // namespace Lumen3D
