/*
 * The sync part of a player element as a game client writes it (the ped
 * record, then the player block; the fourth game carries a raw blob instead of
 * the ammunition and the player block). The load bots put a stamp into the
 * opaque bytes the server stores and forwards without reading: which bot sent
 * the record and when, so whoever receives the relayed record can tell how
 * long it took.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

class Stream;

/// The type code of player elements.
constexpr int32_t PLAYER_ELEMENT_TYPE = 94;

struct tPlayerSync
{
    float m_afPosition[3] = {};
    float m_fHeading = 0.0f;
    /// The sending bot and its clock (microseconds) when it sent the record.
    uint32_t m_uiBot = 0;
    uint64_t m_uiSentMicroseconds = 0;
};

/// Writes a player's sync part with the stamp for a server of that game code; false when the stream fails.
bool WritePlayerSync(Stream* pStream, const tPlayerSync& Sync, uint8_t ucGame);
/// Reads a player's sync part; false when it is short or carries no stamp of ours.
bool ReadPlayerSync(const uint8_t* pData, size_t uiLength, uint8_t ucGame, tPlayerSync& Sync);

} // namespace Lumen3D
