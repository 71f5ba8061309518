/*
 * Reading tar archives. Every header field is bounded and checked before use:
 * the checksum must match, numbers must be plain octal, and no member may
 * claim data past the end of the stream.
 */
#include "Engine/Files/TARArchive.h"

#include "Engine/Core/Context.h"
#include "Engine/Hashes/CRC32Hash.h"
#include "Engine/Streams/StreamRangeStream.h"

#include <cstring>

namespace Lumen3D
{

namespace
{

// Headers and member data both occupy whole 512-byte blocks; Read rounds each member's data up to
// a multiple of this before looking for the next header.
constexpr size_t BLOCK_SIZE = 512;

// Header layout.
constexpr size_t NAME_OFFSET = 0, NAME_SIZE = 100;
// Offsets are byte positions inside one 512-byte header, and each size covers the whole field
// including any terminating NUL or space.
constexpr size_t SIZE_OFFSET = 124, SIZE_SIZE = 12;
constexpr size_t MTIME_OFFSET = 136, MTIME_SIZE = 12;
constexpr size_t CHECKSUM_OFFSET = 148, CHECKSUM_SIZE = 8;
constexpr size_t TYPE_OFFSET = 156;
constexpr size_t MAGIC_OFFSET = 257;
constexpr size_t PREFIX_OFFSET = 345, PREFIX_SIZE = 155;

// A numeric field: octal digits with spaces or NULs around them; a NUL ends
// the field. Anything else (such as GNU's base-256 form) is not accepted.
bool ParseOctal(const uint8_t* pField, size_t uiSize, uint64_t& uiValue)
{
    size_t i = 0;
    // Leading spaces and NULs are skipped, so a field of only NULs parses as 0 rather than
    // failing.
    while (i < uiSize && (pField[i] == ' ' || pField[i] == '\0'))
        ++i;
    uint64_t uiResult = 0;
    for (; i < uiSize && pField[i] >= '0' && pField[i] <= '7'; ++i)
    {
        // Above UINT64_MAX >> 3 the next three-bit shift would lose high bits, so such a field is
        // rejected instead of wrapping.
        if (uiResult > (UINT64_MAX >> 3))
            return false;
        uiResult = (uiResult << 3) | uint64_t(pField[i] - '0');
    }
    while (i < uiSize && pField[i] == ' ')
        ++i;
    // After the digits only spaces and then a NUL may follow; "12 3" or a digit 8 stops the digit
    // loop early and fails here.
    if (i < uiSize && pField[i] != '\0')
        return false;
    uiValue = uiResult;
    return true;
}

// Old writers summed the header as signed chars, so both sums are accepted.
bool ChecksumMatches(const uint8_t (&aucHeader)[BLOCK_SIZE])
{
    uint64_t uiStored;
    if (!ParseOctal(aucHeader + CHECKSUM_OFFSET, CHECKSUM_SIZE, uiStored))
        return false;
    int64_t iUnsigned = 0, iSigned = 0;
    for (size_t i = 0; i < BLOCK_SIZE; ++i)
    {
        // The checksum field itself is summed as eight spaces, as it was when the writer computed
        // the stored value.
        const bool bChecksumField = i >= CHECKSUM_OFFSET && i < CHECKSUM_OFFSET + CHECKSUM_SIZE;
        const uint8_t ucByte = bChecksumField ? uint8_t(' ') : aucHeader[i];
        iUnsigned += ucByte;
        // The signed sum differs only for bytes of 0x80 and above: 0xFF adds 255 to the unsigned
        // sum but -1 to the signed one.
        iSigned += static_cast<int8_t>(ucByte);
    }
    return static_cast<int64_t>(uiStored) == iUnsigned || static_cast<int64_t>(uiStored) == iSigned;
}

// Read may return fewer bytes than asked, so this loops until the count is met or Read returns 0;
// callers compare the result with uiSize to detect a short stream.
size_t ReadFully(Stream& Source, uint8_t* pBuffer, size_t uiSize)
{
    size_t uiDone = 0;
    while (uiDone < uiSize)
    {
        const size_t uiCount = Source.Read(pBuffer + uiDone, uiSize - uiDone);
        if (uiCount == 0)
            break;
        uiDone += uiCount;
    }
    return uiDone;
}

// Calls Visit for each path component; empty and "." components name nothing.
template <typename F> bool ForEachComponent(std::string_view Path, F Visit)
{
    // For "a//b/", Visit sees "a" (not last), skips the empty part, then "b" with bLast true
    // because only slashes follow. Visit returning false stops the walk and makes the result
    // false.
    while (!Path.empty())
    {
        const size_t uiSlash = Path.find('/');
        const std::string_view Component = Path.substr(0, uiSlash);
        const bool bLast =
            (uiSlash == std::string_view::npos) || Path.find_first_not_of('/', uiSlash) == std::string_view::npos;
        if (!Component.empty() && Component != "." && !Visit(Component, bLast))
            return false;
        if (uiSlash == std::string_view::npos)
            break;
        Path.remove_prefix(uiSlash + 1);
    }
    return true;
}

// Only ASCII letters fold, as in the name keys.
char FoldCase(char c)
{
    // Folds the same letters as the case-insensitive name hash, so names that SameName treats as
    // equal also get the same key.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Member names come from the archive: control bytes are shown as '?' so a name
// cannot rewrite the console or forge log lines.
std::string Printable(std::string_view Name)
{
    std::string strText(Name);
    for (char& c : strText)
    {
        // Bytes 0x00 to 0x1F and 0x7F become '?'; bytes of 0x80 and above are kept, so UTF-8 names
        // stay readable.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return strText;
}

void WarnAboutMember(const char* szName, const char* szWhat)
{
    if (Context* pContext = GetContext())
        pContext->LogWarn("Archive member %s %s", Printable(szName).c_str(), szWhat);
}

} // namespace

// A case-insensitive directory hashes folded names, so "Data" and "data" land under one key and
// SameName decides whether they match.
uint32_t CTARArchive::CDirectoryEntry::GetKey(std::string_view Name) const
{
    return HashName(Name, !m_bCaseSensitive);
}

bool CTARArchive::CDirectoryEntry::SameName(std::string_view a, std::string_view b) const
{
    // Names of different lengths can never match, and a case-sensitive directory needs an exact
    // compare, so both cases use ==.
    if (m_bCaseSensitive || a.size() != b.size())
        return a == b;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}

CTARArchive::CEntry* CTARArchive::CDirectoryEntry::FindChild(std::string_view Name) const
{
    // Several children can share a hash key, so every entry with that key is checked by name and
    // only a true match is returned.
    const auto [itFirst, itEnd] = m_Children.equal_range(GetKey(Name));
    for (auto it = itFirst; it != itEnd; ++it)
    {
        if (SameName(it->second->m_strName, Name))
            return it->second.get();
    }
    return nullptr;
}

CTARArchive::CEntry* CTARArchive::CDirectoryEntry::AddChild(std::unique_ptr<CEntry> pChild)
{
    // A null child or a name already present yields nullptr, and the passed entry is destroyed
    // when pChild leaves scope.
    if (pChild == nullptr || FindChild(pChild->m_strName) != nullptr)
        return nullptr;
    const uint32_t uiKey = GetKey(pChild->m_strName);
    return m_Children.emplace(uiKey, std::move(pChild))->second.get();
}

void CTARArchive::Clear()
{
    m_pStream = nullptr;
    m_Entries.clear();
    m_Root.m_Children.clear();
}

// Any bad checksum, bad size field or member running past the end clears everything and returns
// false. A zero block, too little data for another header, or a failed seek or short header read
// ends the scan and keeps what was found.
bool CTARArchive::Read(Stream* pStream)
{
    Clear();
    if (pStream == nullptr)
        return false;
    Strong<Stream> pSource(pStream);
    const uint64_t uiLength = pSource->GetLength();
    uint64_t uiPosition = pSource->Tell();
    std::string strLongName; // from a preceding GNU long-name member
    bool bLongName = false;

    // Testing uiPosition <= uiLength first keeps the subtraction from wrapping when padding has
    // moved the position past the end.
    while (uiPosition <= uiLength && uiLength - uiPosition >= BLOCK_SIZE)
    {
        uint8_t aucHeader[BLOCK_SIZE];
        if (!pSource->Seek(static_cast<int64_t>(uiPosition), SEEK_ORIGIN_SET) ||
            ReadFully(*pSource, aucHeader, BLOCK_SIZE) < BLOCK_SIZE)
            break;
        // An all-zero block marks the end of the archive.
        bool bZero = true;
        for (uint8_t ucByte : aucHeader)
            bZero = bZero && ucByte == 0;
        if (bZero)
            break;

        uint64_t uiSize = 0;
        if (!ChecksumMatches(aucHeader) || !ParseOctal(aucHeader + SIZE_OFFSET, SIZE_SIZE, uiSize))
        {
            Clear();
            return false;
        }
        const uint64_t uiDataOffset = uiPosition + BLOCK_SIZE;
        // The loop guarantees uiDataOffset <= uiLength. Comparing with the remaining length,
        // rather than adding uiSize to the offset, cannot overflow for a huge size.
        if (uiSize > uiLength - uiDataOffset)
        {
            Clear(); // the data of this member was cut off
            return false;
        }

        // A NUL type byte is read as '0', a regular file.
        const char cType = aucHeader[TYPE_OFFSET] ? static_cast<char>(aucHeader[TYPE_OFFSET]) : '0';
        if (cType == 'L')
        {
            // GNU tar keeps names that fit no header in a member of their own, just before the real one.
            char szName[MAX_NAME_LENGTH + 1] = {};
            // At most MAX_NAME_LENGTH bytes of the long name are read; the rest of its data is
            // skipped when the position moves past the member.
            const size_t uiTake = uiSize < MAX_NAME_LENGTH ? static_cast<size_t>(uiSize) : MAX_NAME_LENGTH;
            if (!pSource->Seek(static_cast<int64_t>(uiDataOffset), SEEK_ORIGIN_SET) ||
                ReadFully(*pSource, reinterpret_cast<uint8_t*>(szName), uiTake) < uiTake)
            {
                Clear();
                return false;
            }
            // The stored name ends at the first NUL, so the padding a writer puts after the name
            // is dropped.
            strLongName.assign(szName, strnlen(szName, uiTake));
            bLongName = true;
        }
        else
        {
            // Only regular files and directories are recorded; other types are skipped but still
            // use up a pending long name.
            if (cType == '0' || cType == '5')
            {
                std::string strName;
                if (bLongName)
                    strName = strLongName;
                else
                {
                    const char* szHeader = reinterpret_cast<const char*>(aucHeader);
                    // Only POSIX ustar has a prefix field; GNU keeps other data there.
                    if (std::memcmp(aucHeader + MAGIC_OFFSET, "ustar", 6) == 0)
                    {
                        const size_t uiPrefix = strnlen(szHeader + PREFIX_OFFSET, PREFIX_SIZE);
                        if (uiPrefix != 0)
                        {
                            strName.assign(szHeader + PREFIX_OFFSET, uiPrefix);
                            strName += '/';
                        }
                    }
                    strName.append(szHeader + NAME_OFFSET, strnlen(szHeader + NAME_OFFSET, NAME_SIZE));
                }
                // tFileEntry is zero-filled and the name is cut to MAX_NAME_LENGTH, so the memcpy
                // below is limited to that length.
                if (strName.size() > MAX_NAME_LENGTH)
                    strName.resize(MAX_NAME_LENGTH);

                tFileEntry Entry{};
                std::memcpy(Entry.m_szName, strName.data(), strName.size());
                Entry.m_cType = cType;
                Entry.m_uiOffset = uiDataOffset;
                Entry.m_uiSize = uiSize;
                // A time this reader cannot parse is no reason to reject the member.
                if (!ParseOctal(aucHeader + MTIME_OFFSET, MTIME_SIZE, Entry.m_uiModifiedTime))
                    Entry.m_uiModifiedTime = 0;
                m_Entries.push_back(Entry);
            }
            // A long name applies only to the member right after it.
            bLongName = false;
        }

        // Data is padded to whole blocks; uiDataOffset + uiSize <= uiLength, so this cannot overflow.
        uiPosition = uiDataOffset + uiSize + ((BLOCK_SIZE - uiSize % BLOCK_SIZE) % BLOCK_SIZE);
    }

    // The stream is kept only after the whole scan succeeds; Open needs it to serve member data.
    m_pStream = std::move(pSource);
    BuildTree();
    return true;
}

void CTARArchive::BuildTree()
{
    // Only '0' members enter the tree. Folders exist only as parts of file paths, so a directory
    // member with no files under it cannot be found.
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        if (m_Entries[i].m_cType == '0')
            AddMember(i);
    }
}

void CTARArchive::AddMember(size_t uiIndex)
{
    const char* szName = m_Entries[uiIndex].m_szName;
    CDirectoryEntry* pDirectory = &m_Root;
    // Walks the member's path from the root, creating folders on the way, and puts a file node at
    // the last component.
    ForEachComponent(
        szName,
        [&](std::string_view Component, bool bLast)
        {
            CEntry* pChild = pDirectory->FindChild(Component);
            if (bLast)
            {
                if (pChild == nullptr)
                    pDirectory->AddChild(std::make_unique<CEntry>(CEntry::KIND_FILE, static_cast<int32_t>(uiIndex),
                                                                  std::string(Component)));
                else if (pChild->m_eKind == CEntry::KIND_FILE)
                {
                    // Appending a newer copy is how tar updates an archive, and
                    // extracting it leaves the last copy on disk.
                    pChild->m_iIndex = static_cast<int32_t>(uiIndex);
                    WarnAboutMember(szName, "replaces an earlier member of the same name");
                }
                else
                    WarnAboutMember(szName, "is left out: earlier members use its name as a folder");
                // Returning false ends the walk after the last component has been handled.
                return false;
            }
            // A new folder takes its case sensitivity from its parent, so the whole tree uses the
            // root's setting.
            if (pChild == nullptr)
                pChild = pDirectory->AddChild(
                    std::make_unique<CDirectoryEntry>(std::string(Component), pDirectory->m_bCaseSensitive));
            else if (pChild->m_eKind != CEntry::KIND_DIRECTORY)
            {
                WarnAboutMember(szName, "is left out: an earlier member is a file where it needs a folder");
                return false;
            }
            pDirectory = static_cast<CDirectoryEntry*>(pChild);
            return true;
        });
}

// A null or empty path, or one made only of slashes and ".", has no components and yields the root
// directory. A path that continues below a file fails.
const CTARArchive::CEntry* CTARArchive::FindEntry(const char* szPath) const
{
    const CEntry* pEntry = &m_Root;
    const bool bFound = ForEachComponent(szPath ? szPath : "",
                                         [&](std::string_view Component, bool)
                                         {
                                             if (pEntry->m_eKind != CEntry::KIND_DIRECTORY)
                                                 return false;
                                             pEntry = static_cast<const CDirectoryEntry*>(pEntry)->FindChild(Component);
                                             return pEntry != nullptr;
                                         });
    return bFound ? pEntry : nullptr;
}

// Writing is refused. A file becomes a stream limited to its data range within the archive stream
// kept by Read.
Strong<Stream> CTARArchive::Open(const char* szPath, bool bWrite)
{
    if (bWrite || !m_pStream)
        return nullptr;
    const CEntry* pEntry = FindEntry(szPath);
    if (pEntry == nullptr || pEntry->m_eKind != CEntry::KIND_FILE)
        return nullptr;
    const tFileEntry& File = m_Entries[static_cast<size_t>(pEntry->m_iIndex)];
    return Strong<Stream>::Adopt(new CStreamRangeStream(m_pStream.Get(), File.m_uiOffset, File.m_uiSize));
}

// Members can never be created; this always returns nullptr.
Strong<Stream> CTARArchive::Create(const char*)
{
    return nullptr;
}

bool CTARArchive::Exists(const char* szPath, bool bFile, bool bDirectory)
{
    const CEntry* pEntry = FindEntry(szPath);
    if (pEntry == nullptr)
        return false;
    // The root and any implicit folder report as directories, so Exists("", false, true) is true
    // after a successful Read.
    return pEntry->m_eKind == CEntry::KIND_DIRECTORY ? bDirectory : bFile;
}

bool CTARArchive::Enumerate(const char* szPath, CFileMgr::tEnumerateCallback pCallback, void* pUserData)
{
    const CEntry* pEntry = FindEntry(szPath);
    // A missing path, a file path or a null callback counts as success without any calls.
    if (pCallback == nullptr || pEntry == nullptr || pEntry->m_eKind != CEntry::KIND_DIRECTORY)
        return true;
    // Children are reported in the container's own order, not in archive order.
    for (const auto& [uiKey, pChild] : static_cast<const CDirectoryEntry*>(pEntry)->m_Children)
    {
        const CFileMgr::tDirectoryEntry Entry = {szPath ? szPath : "", pChild->m_strName.c_str(),
                                                 pChild->m_eKind == CEntry::KIND_FILE,
                                                 pChild->m_eKind == CEntry::KIND_DIRECTORY};
        // A callback returning false stops the listing and makes Enumerate return false.
        if (!pCallback(Entry, pUserData))
            return false;
    }
    return true;
}

} // namespace Lumen3D
