// CArgumentDecodeBudget: how much memory decoding script values from outside
// input may take. A few bytes on the wire become objects many times their
// size (a two-byte empty array is an ~80-byte value, a five-byte map entry
// ~100 bytes), so one large network event could cost about a gigabyte. While
// a budget is open, every value, array slot and map entry a decoder makes is
// charged to it, and a value that would go over is refused.
//
// The budget is ARGUMENT_DECODE_BUDGET_BASE plus ARGUMENT_DECODE_BUDGET_PER_BYTE
// for every byte of input, at most ARGUMENT_DECODE_BUDGET_CAP. Bytes of texts
// (strings, byte buffers, map keys) are not charged: they are the input's own
// bytes, which a decode cannot multiply. A container that starts decoding with no budget open
// opens one for what remains of its stream; whoever decodes several values from one packet (the arguments of a network
// event) opens one around all of them, so the packet as a whole is held to its size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

class Stream;

/// Decoded bytes every decode may take, whatever its input.
constexpr size_t ARGUMENT_DECODE_BUDGET_BASE = 256u * 1024u;
/// Decoded bytes allowed per byte of input beyond the base.
constexpr size_t ARGUMENT_DECODE_BUDGET_PER_BYTE = 16;
/// Decoded bytes no single budget exceeds: the size of the largest packet the network accepts.
constexpr size_t ARGUMENT_DECODE_BUDGET_CAP = 32u * 1024u * 1024u;

class CArgumentDecodeBudget
{
public:
    /// Opens a budget for decoding what remains of the stream, unless this thread has one open
    /// already; then this object joins it, and what it is charged comes off the open one.
    explicit CArgumentDecodeBudget(Stream* pStream);
    ~CArgumentDecodeBudget();
    CArgumentDecodeBudget(const CArgumentDecodeBudget&) = delete;
    CArgumentDecodeBudget& operator=(const CArgumentDecodeBudget&) = delete;

    /// Charges decoded bytes; false once the open budget would be exceeded (it then stays spent,
    /// so the rest of the packet is refused too).
    bool Charge(size_t uiBytes)
    {
        size_t& uiRemaining = m_pOpen->m_uiRemaining;
        if (uiBytes > uiRemaining)
        {
            uiRemaining = 0;
            return false;
        }
        uiRemaining -= uiBytes;
        return true;
    }

    /// The budget for an input of this many bytes.
    static size_t GetLimit(uint64_t uiInputBytes);

private:
    // The budget charges go to: this one when it opened it, else the one open on the thread.
    CArgumentDecodeBudget* m_pOpen;
    size_t m_uiRemaining = 0;
};

} // namespace Lumen3D
