/*
 * Fuzz target: tar archives. After Read, every member is looked up, opened and
 * read through to its end, and every directory of the tree is enumerated, the
 * way a mounted resource archive is used.
 */
#include "Engine/Files/TARArchive.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include <cstring>
#include <string>
#include <vector>

namespace Lumen3D::Fuzz
{

namespace
{

struct SEnumeration
{
    size_t m_uiCount = 0;
};

bool CountEntry(const CFileMgr::tDirectoryEntry& Entry, void* pUserData)
{
    FUZZ_CHECK(Entry.m_szName != nullptr && Entry.m_szPath != nullptr);
    ++static_cast<SEnumeration*>(pUserData)->m_uiCount;
    return true;
}

} // namespace

void FuzzTarArchive(const uint8_t* pData, size_t uiSize)
{
    Strong<Stream> pInput = InputStream(pData, uiSize);
    CTARArchive Archive;
    CTARArchive* pArchive = &Archive;
    if (!pArchive->Read(pInput.Get()))
        return;

    SEnumeration Root;
    pArchive->Enumerate("", CountEntry, &Root);
    for (const CTARArchive::tFileEntry& Entry : pArchive->GetEntries())
    {
        FUZZ_CHECK(memchr(Entry.m_szName, '\0', sizeof(Entry.m_szName)) != nullptr);
        if (Entry.m_cType == '5')
        {
            SEnumeration Directory;
            pArchive->Enumerate(Entry.m_szName, CountEntry, &Directory);
            continue;
        }
        (void)pArchive->Exists(Entry.m_szName, true, true);
        FUZZ_CHECK(!pArchive->Open(Entry.m_szName, true));
        if (Strong<Stream> pMember = pArchive->Open(Entry.m_szName, false))
        {
            // A member never reads past the end of the archive it came from.
            size_t uiRead = Drain(pMember.Get());
            FUZZ_CHECK(uiRead <= uiSize);
        }
    }
}

} // namespace Lumen3D::Fuzz

LUMEN_FUZZ_ENTRY(FuzzTarArchive)
