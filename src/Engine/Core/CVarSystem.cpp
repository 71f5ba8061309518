// Console variables and their wire form. Names and values are texts: both end
// at their first zero byte, as the key does, so what is stored is exactly what
// is keyed and sent.
#include "Engine/Core/CVarSystem.h"

#include "Engine/Hashes/CRC32Hash.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/Stream.h"

#include <algorithm>

namespace Lumen3D
{

namespace
{

std::string_view UpToZero(std::string_view Text)
{
    return Text.substr(0, Text.find('\0'));
}

// Bytes of the 7-bit-group length prefix of a length.
size_t PrefixSize(size_t uiLength)
{
    size_t uiBytes = 1;
    while (uiLength >= 0x80)
    {
        uiLength >>= 7;
        ++uiBytes;
    }
    return uiBytes;
}

} // namespace

bool CVarSystem::Set(std::string_view Name, std::string_view Value)
{
    Name = UpToZero(Name);
    uint32_t uiKey = HashName(Name, true);
    std::unique_ptr<CCVar>& pVar = m_Vars[uiKey];
    if (!pVar)
    {
        pVar = std::make_unique<CCVar>();
        pVar->m_uiKey = uiKey;
        pVar->m_strName = Name;
    }
    pVar->m_strValue = UpToZero(Value);
    return true;
}

CCVar* CVarSystem::Find(std::string_view Name) const
{
    auto it = m_Vars.find(HashName(UpToZero(Name), true));
    return it != m_Vars.end() ? it->second.get() : nullptr;
}

bool CVarSystem::WritePacket(Stream* pStream) const
{
    // The count is 16 bits: a table larger than that sends its first 65535
    // variables, so the count always matches the blocks that follow.
    uint16_t usCount = static_cast<uint16_t>(std::min<size_t>(m_Vars.size(), UINT16_MAX));
    CBinaryWriter Writer(pStream);
    if (!Writer.WriteUInt16(usCount))
        return false;
    uint16_t usWritten = 0;
    for (auto it = m_Vars.begin(); it != m_Vars.end() && usWritten < usCount; ++it, ++usWritten)
    {
        const CCVar& Var = *it->second;
        size_t uiBlock = PrefixSize(Var.m_strName.size()) + Var.m_strName.size() + PrefixSize(Var.m_strValue.size()) +
                         Var.m_strValue.size();
        if (uiBlock > UINT32_MAX || !Writer.WriteLength(static_cast<uint32_t>(uiBlock)) ||
            !Writer.WriteString(Var.m_strName) || !Writer.WriteString(Var.m_strValue))
            return false;
    }
    return true;
}

} // namespace Lumen3D
