/*
 * Fuzz target: what a syncer says about its elements. The first byte picks the
 * element class (low four bits), the game (bit 4: the fourth game) and whether a
 * create part comes first, as in a client's offer of an element its game made
 * (bit 5); the rest is the record. A record that reads must write back as a
 * record that reads the same: what one client sends is what the others get.
 */
#include "Engine/Streams/UnlimitedStream.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "Multiplayer/NetGamesList.h"
#include "Server/GTAServerManager.h"

#include <cstring>
#include <iterator>

namespace Lumen3D::Fuzz
{

namespace
{
const int32_t CLASSES[] = {ELEMENT_PED,    ELEMENT_PLAYER,   ELEMENT_VEHICLE, ELEMENT_TRAIN,
                           ELEMENT_OBJECT, ELEMENT_BUILDING, ELEMENT_BLIP};
constexpr uint8_t SELECT_FOURTH_GAME = 0x10;
constexpr uint8_t SELECT_CREATE_PART = 0x20;

bool WriteSync(CNetObject* pElement, CUnlimitedStream& Out)
{
    return pElement->WriteSyncPacket(&Out);
}
} // namespace

void FuzzElementSync(const uint8_t* pData, size_t uiSize)
{
    if (uiSize == 0)
        return;
    ROZOVizovaManager Manager(nullptr, true);
    Manager.SetGameId((pData[0] & SELECT_FOURTH_GAME) ? GAME_GTA_IV : GAME_GTA_SA);
    int32_t iType = CLASSES[(pData[0] & 0x0F) % std::size(CLASSES)];
    Strong<CNetObject> pElement = Strong<CNetObject>::Adopt(Manager.Create(iType));
    Strong<Stream> pInput = InputStream(pData + 1, uiSize - 1);
    if ((pData[0] & SELECT_CREATE_PART) && !pElement->ReadCreatePacket(pInput.Get()))
        return;
    if (!pElement->ReadSyncPacket(pInput.Get()))
        return;

    CUnlimitedStream First;
    FUZZ_CHECK(WriteSync(pElement.Get(), First));
    Strong<CNetObject> pCopy = Strong<CNetObject>::Adopt(Manager.Create(iType));
    Strong<Stream> pWritten = InputStream(First.GetData(), First.GetSize());
    FUZZ_CHECK(pCopy->ReadSyncPacket(pWritten.Get()));
    CUnlimitedStream Second;
    FUZZ_CHECK(WriteSync(pCopy.Get(), Second));
    // A train takes only the derailed bit of its flags from a record; the others are its own.
    if (iType != ELEMENT_TRAIN)
        FUZZ_CHECK(First.GetSize() == Second.GetSize() &&
                   memcmp(First.GetData(), Second.GetData(), First.GetSize()) == 0);
}

} // namespace Lumen3D::Fuzz

LUMEN_FUZZ_ENTRY(FuzzElementSync)
