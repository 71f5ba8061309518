/*
 * A read-only file manager over a tar archive (POSIX ustar, and the GNU
 * variant tar writes by default). Resources may ship as archives, and the
 * program's own data is one, so the reader must hold up against any bytes.
 * Members that clash are settled the way tar's extraction settles them: a
 * later file replaces an earlier one of the same name, and a member that would
 * need a file to be a folder (or a folder to be a file) is left out; both are
 * logged as warnings.
 */
#pragma once

#include "Engine/Files/VirtualFileMgr.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Lumen3D
{

class CTARArchive : public CVirtualFileMgr
{
public:
    static constexpr size_t MAX_NAME_LENGTH = 255;

    /// One member as its header describes it.
    struct tFileEntry
    {
        char m_szName[MAX_NAME_LENGTH + 1];
        char m_cType;        // '0' regular file, '5' directory
        uint64_t m_uiOffset; // of the data in the source stream
        uint64_t m_uiSize;
        uint64_t m_uiModifiedTime; // seconds since the epoch
    };

    /// A node of the directory tree; files refer to their member by index.
    class CEntry
    {
    public:
        enum eKind : uint8_t
        {
            KIND_FILE,
            KIND_DIRECTORY,
        };

        CEntry(eKind eEntryKind, int32_t iIndex, std::string strName)
            : m_eKind(eEntryKind), m_iIndex(iIndex), m_strName(std::move(strName))
        {
        }
        virtual ~CEntry() = default;

        eKind m_eKind;
        int32_t m_iIndex; // into the member list; -1 for directories
        std::string m_strName;
    };

    class CDirectoryEntry : public CEntry
    {
    public:
        CDirectoryEntry(std::string strName, bool bCaseSensitive)
            : CEntry(KIND_DIRECTORY, -1, std::move(strName)), m_bCaseSensitive(bCaseSensitive)
        {
        }

        /// The child of that name, or null.
        CEntry* FindChild(std::string_view Name) const;
        /// Adds a child; null (and the child dropped) when a child of that name is present already.
        CEntry* AddChild(std::unique_ptr<CEntry> pChild);

        bool m_bCaseSensitive;
        // Keyed by the CRC-32 of the name. Different names can share a key (an archive
        // can be made to), so a key holds several children and lookups compare names.
        std::multimap<uint32_t, std::unique_ptr<CEntry>> m_Children;

    private:
        uint32_t GetKey(std::string_view Name) const;
        bool SameName(std::string_view a, std::string_view b) const;
    };

    CTARArchive() : m_Root("", true) {}

    /// Replaces the contents with the archive in pStream, read from its current position.
    bool Read(Stream* pStream);

    /// A file's data as a window on the source stream; never for writing.
    Strong<Stream> Open(const char* szPath, bool bWrite) override;
    /// Archives are read-only: always empty.
    Strong<Stream> Create(const char* szPath) override;
    bool Exists(const char* szPath, bool bFile, bool bDirectory) override;
    bool Enumerate(const char* szPath, CFileMgr::tEnumerateCallback pCallback, void* pUserData) override;

    /// Every regular-file and directory member, in archive order.
    const std::vector<tFileEntry>& GetEntries() const { return m_Entries; }

private:
    void Clear();
    void BuildTree();
    void AddMember(size_t uiIndex);
    const CEntry* FindEntry(const char* szPath) const;

    Strong<Stream> m_pStream;
    std::vector<tFileEntry> m_Entries;
    CDirectoryEntry m_Root;
};

} // namespace Lumen3D
