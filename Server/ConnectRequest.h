/*
 * The connect request (packet 1) as a client sends it, and the comparisons its
 * fields go through. Reading never fails as a whole: a short packet leaves the
 * fields it did not reach at zero and empty, which the checks then refuse.
 */
#pragma once

#include <cstdint>
#include <string>

namespace Lumen3D
{

class Stream;

/// The one protocol number a client must present.
constexpr uint32_t SERVER_PROTOCOL_NUMBER = 29;
/// Names must be 1..31 bytes long.
constexpr uint16_t MAX_NICKNAME_LENGTH = 31;

/// A client version: major, minor, patch, build.
struct tClientVersion
{
    uint32_t m_auiParts[4] = {};
};

/// Whether a version is older than the minimum, part by part from major to build.
bool IsVersionOlder(const tClientVersion& Version, const tClientVersion& Minimum);

struct tConnectRequest
{
    uint32_t m_uiProtocol = 0;
    tClientVersion m_Version;
    /// False when the password's length prefix or its bytes could not be read.
    bool m_bPasswordRead = false;
    std::string m_strPassword;
    /// The announced name length (the bytes are read only when it lies in 1..31).
    uint16_t m_usNameLength = 0;
    /// The name bytes up to the first zero byte.
    std::string m_strName;
    uint8_t m_ucGame = 0;

    tConnectRequest() = default;
    tConnectRequest(tConnectRequest&&) = default;
    tConnectRequest& operator=(tConnectRequest&&) = default;
    ~tConnectRequest();
};

/// Reads a connect request's body; fields past the first failed read keep their defaults.
void ReadConnectRequest(Stream* pStream, tConnectRequest& Request);

} // namespace Lumen3D
