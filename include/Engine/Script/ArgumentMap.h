// CArgumentMap: a string-keyed table of script values (keys compared byte for
// byte). Element data and script tables travel as maps; the wire order of the
// entries is the map's own and readers must not depend on it.
#pragma once

#include "Engine/Script/Argument.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace Lumen3D
{

class CArgumentMap final : public CArgument
{
    struct SKeyHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    using tEntries = std::unordered_map<std::string, CArgument*, SKeyHash, std::equal_to<>>;

public:
    /// An empty map sized for about uiBuckets entries (at least one bucket).
    explicit CArgumentMap(size_t uiBuckets = 1);
    ~CArgumentMap() override;
    CArgumentMap(const CArgumentMap&) = delete;
    CArgumentMap& operator=(const CArgumentMap&) = delete;

    /// Reads the entry count and that many tagged, keyed values; a repeated key keeps the last.
    bool Read(Stream* pStream) override;
    bool GetSize(size_t& uiSize) const override;
    bool Write(Stream* pStream) const override;
    /// A deep copy through each value's Clone.
    CArgument* Clone() const override;

    /// The value under the key (borrowed), or null.
    CArgument* Get(std::string_view Key) const;
    /// Stores a value under the key, taking over the caller's reference. Storing the
    /// pointer the key already holds changes nothing and releases nothing, so a borrowed
    /// pointer can be stored back safely.
    void Set(std::string_view Key, CArgument* pValue);
    /// Releases the value and removes the entry; false when the key is absent.
    bool Remove(std::string_view Key);
    /// Releases every value.
    void Clear();

    size_t GetCount() const { return m_Entries.size(); }
    tEntries::const_iterator begin() const { return m_Entries.begin(); }
    tEntries::const_iterator end() const { return m_Entries.end(); }

private:
    tEntries m_Entries;
};

} // namespace Lumen3D
