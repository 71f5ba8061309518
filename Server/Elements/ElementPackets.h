// CElementPacket: the state-change packets of the element classes, which all
// begin with the element's id and go to the clients that have the element.
#pragma once

#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/Packet.h"

namespace Lumen3D
{

class CElementPacket : public Packet
{
public:
    CElementPacket(uint32_t uiId, CNetObject* pObject) : Packet(uiId), m_pObject(pObject), m_Writer(this)
    {
        m_Writer.WriteInt32(pObject->GetId());
    }

    CBinaryWriter& Writer() { return m_Writer; }
    /// Sends to every client the element is created for; nothing while the element has no id.
    void SendToRelated()
    {
        if (!m_pObject->IsLocal() && m_pObject->GetManager())
            m_pObject->GetManager()->SendObjectRelatedPacket(*this, m_pObject);
    }

private:
    CNetObject* m_pObject;
    CBinaryWriter m_Writer;
};

} // namespace Lumen3D
