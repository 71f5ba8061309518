/*
 * The tar reader on archives that GNU tar writes at test time, and on copies
 * of them damaged in the ways a hostile or truncated file would be.
 */
#include "Engine/Files/TARArchive.h"

#include "Engine/Files/FileSystem.h"
#include "Engine/Files/MountedPath.h"
#include "Engine/Hashes/CRC32Hash.h"
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/StandardStream.h"
#include "Support/LogCapture.h"
#include "Support/ReadAll.h"
#include "Support/TempDirectory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using namespace Lumen3D;
using LumenTest::CLogCapture;
using LumenTest::CTempDirectory;
using LumenTest::ReadAll;
namespace fs = std::filesystem;

namespace
{

// Runs GNU tar inside szDirectory and returns the archive's bytes.
std::vector<uint8_t> MakeTar(const CTempDirectory& Dir, const std::string& strOptions, const std::string& strMembers)
{
    const std::string strArchive = (Dir.Path() / "out.tar").string();
    const std::string strCommand =
        "tar -C '" + (Dir.Path() / "src").string() + "' -cf '" + strArchive + "' " + strOptions + " -- " + strMembers;
    EXPECT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    std::ifstream File(strArchive, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(File), {});
}

// An archive over its own copy of the bytes; the memory outlives the archive through this holder.
struct tArchive
{
    std::vector<uint8_t> m_Bytes;
    CTARArchive m_Archive;

    bool Read(std::vector<uint8_t> Bytes)
    {
        m_Bytes = std::move(Bytes);
        Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(m_Bytes.data(), m_Bytes.size()));
        return m_Archive.Read(pStream.Get());
    }
    std::string Content(const char* szPath)
    {
        Strong<Stream> pStream = m_Archive.Open(szPath, false);
        return pStream ? ReadAll(pStream.Get(), 300) : "(none)";
    }
};

std::vector<std::string> List(CVirtualFileMgr& Mgr, const char* szPath)
{
    std::vector<std::string> Names;
    Mgr.Enumerate(
        szPath,
        [](const CFileMgr::tDirectoryEntry& Entry, void* pUserData)
        {
            static_cast<std::vector<std::string>*>(pUserData)->push_back(std::string(Entry.m_szName) +
                                                                         (Entry.m_bDirectory ? "/" : ""));
            return true;
        },
        &Names);
    std::sort(Names.begin(), Names.end());
    return Names;
}

size_t CountOf(const std::string& strText, const std::string& strNeedle)
{
    size_t uiCount = 0;
    for (size_t i = strText.find(strNeedle); i != std::string::npos; i = strText.find(strNeedle, i + 1))
        ++uiCount;
    return uiCount;
}

// Rewrites a header's checksum field the way tar formats it: six octal digits, NUL, blank.
void SetChecksum(uint8_t* pHeader, long lSum)
{
    char szField[9];
    std::snprintf(szField, sizeof(szField), "%06lo", lSum);
    std::memcpy(pHeader + 148, szField, 6);
    pHeader[154] = '\0';
    pHeader[155] = ' ';
}

long HeaderSum(const uint8_t* pHeader, bool bSigned)
{
    long lSum = 0;
    for (int i = 0; i < 512; ++i)
    {
        const uint8_t ucByte = (i >= 148 && i < 156) ? ' ' : pHeader[i];
        lSum += bSigned ? static_cast<int8_t>(ucByte) : ucByte;
    }
    return lSum;
}

} // namespace

TEST(CTARArchive, UstarLongNameUsesThePrefixField)
{
    CTempDirectory Dir;
    const std::string strDirectory = std::string(60, 'd') + "/" + std::string(60, 'e');
    const std::string strPath = strDirectory + "/" + std::string(80, 'f') + ".txt";
    Dir.WriteFile("src/" + strPath, "deep content");
    Dir.WriteFile("src/GTAInterface/GTASAEnums.h", "#define X 1\n");

    tArchive Archive;
    std::vector<uint8_t> Bytes = MakeTar(Dir, "--format=ustar --mtime=@1234567890", "'" + strPath + "' GTAInterface");
    ASSERT_GE(Bytes.size(), 512u);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(Bytes.data() + 345)), strDirectory); // tar really split it
    ASSERT_TRUE(Archive.Read(std::move(Bytes)));

    EXPECT_EQ(Archive.Content(strPath.c_str()), "deep content");
    EXPECT_EQ(Archive.Content(("/" + strPath).c_str()), "deep content");
    EXPECT_TRUE(Archive.m_Archive.Exists(strDirectory.c_str(), false, true));

    // A member opens as a window of exactly its size that starts at its first data byte.
    EXPECT_FALSE(Archive.m_Archive.Open("GTAInterface/GTASAEnums.h", true));
    Strong<Stream> pStream = Archive.m_Archive.Open("GTAInterface/GTASAEnums.h", false);
    ASSERT_TRUE(pStream);
    EXPECT_EQ(pStream->GetLength(), 12u);
    char cFirst = 0;
    EXPECT_EQ(pStream->Read(&cFirst, 1), 1u);
    EXPECT_EQ(cFirst, '#');
    EXPECT_FALSE(Archive.m_Archive.Open("GTAInterface", false));
    EXPECT_FALSE(Archive.m_Archive.Open("missing", false));
    EXPECT_FALSE(Archive.m_Archive.Create("new.txt"));

    // Directory members are listed but only files build the tree.
    const auto& Entries = Archive.m_Archive.GetEntries();
    const auto itDirectory =
        std::find_if(Entries.begin(), Entries.end(), [](const auto& Entry) { return Entry.m_cType == '5'; });
    ASSERT_NE(itDirectory, Entries.end());
    EXPECT_STREQ(itDirectory->m_szName, "GTAInterface/");
    for (const auto& Entry : Entries)
        EXPECT_EQ(Entry.m_uiModifiedTime, 1234567890u) << Entry.m_szName;
}

TEST(CTARArchive, FilesWithoutDirectoryMembersMakeTheirDirectories)
{
    CTempDirectory Dir;
    Dir.WriteFile("src/a/b/c.txt", "c");
    Dir.WriteFile("src/a/b/d.txt", "d");
    Dir.WriteFile("src/a/top.txt", "top");
    Dir.WriteFile("src/root.txt", "root");

    tArchive Archive;
    ASSERT_TRUE(Archive.Read(MakeTar(Dir, "--no-recursion", "a/b/c.txt a/b/d.txt a/top.txt ./root.txt")));
    CTARArchive& Tar = Archive.m_Archive;
    for (const auto& Entry : Tar.GetEntries())
        EXPECT_EQ(Entry.m_cType, '0');

    const struct
    {
        const char* szPath;
        bool bFile, bDirectory, bExpected;
    } aCases[] = {
        {"a/b", false, true, true},        {"a/b", true, false, false},      {"/a/b/c.txt", true, false, true},
        {"a/b/c.txt", false, true, false}, {"a/b/x.txt", true, true, false}, {"a/b/c.txt/z", true, true, false},
        {"A/b/c.txt", true, true, false},  {"root.txt", true, false, true},  {"/", false, true, true},
    };
    for (const auto& Case : aCases)
        EXPECT_EQ(Tar.Exists(Case.szPath, Case.bFile, Case.bDirectory), Case.bExpected)
            << Case.szPath << " " << Case.bFile << Case.bDirectory;

    EXPECT_EQ(List(Tar, "/"), (std::vector<std::string>{"a/", "root.txt"}));
    EXPECT_EQ(List(Tar, "a"), (std::vector<std::string>{"b/", "top.txt"}));
    EXPECT_EQ(List(Tar, "/a/b/"), (std::vector<std::string>{"c.txt", "d.txt"}));
    EXPECT_TRUE(List(Tar, "a/b/c.txt").empty());
    EXPECT_TRUE(List(Tar, "nowhere").empty());

    // Two members open at once share the source stream without disturbing each other.
    Strong<Stream> pC = Tar.Open("a/b/c.txt", false);
    Strong<Stream> pTop = Tar.Open("a/top.txt", false);
    ASSERT_TRUE(pC && pTop);
    char aBuffer[4] = {};
    EXPECT_EQ(pTop->Read(aBuffer, 1), 1u);
    EXPECT_EQ(pC->Read(aBuffer + 1, 4), 1u);
    EXPECT_EQ(pTop->Read(aBuffer + 2, 2), 2u);
    EXPECT_EQ(std::string(aBuffer, 4), "tcop");
}

TEST(CTARArchive, GnuLongNamesAndDuplicates)
{
    CTempDirectory Dir;
    const std::string strLong = std::string(150, 'n') + ".txt";
    Dir.WriteFile("src/" + strLong, "long");
    Dir.WriteFile("src/dup.txt", "first");
    std::vector<uint8_t> Bytes = MakeTar(Dir, "--format=gnu", "'" + strLong + "' dup.txt");

    // Append a second copy of dup.txt; as when tar extracts it, the later member wins.
    Dir.WriteFile("src/dup.txt", "second");
    const std::string strCommand =
        "tar -C '" + (Dir.Path() / "src").string() + "' -rf '" + (Dir.Path() / "out.tar").string() + "' dup.txt";
    ASSERT_EQ(std::system(strCommand.c_str()), 0);
    std::ifstream File(Dir.Path() / "out.tar", std::ios::binary);
    Bytes.assign(std::istreambuf_iterator<char>(File), {});

    tArchive Archive;
    ASSERT_TRUE(Archive.Read(std::move(Bytes)));
    EXPECT_EQ(Archive.Content(strLong.c_str()), "long");
    EXPECT_EQ(Archive.Content("dup.txt"), "second");
    EXPECT_EQ(List(Archive.m_Archive, "/").size(), 2u);
}

TEST(CTARArchive, DuplicateMemberNamesTrippedAnAssertion)
{
    // Each step writes the file, then adds it to the archive (the first step creates it).
    const struct
    {
        const char* szName;
        std::vector<std::pair<const char*, const char*>> Steps; // member as given to tar, content
        const char* szExpected;
        size_t uiWarnings;
        size_t uiListed;
    } aCases[] = {
        {"three copies: the last wins", {{"dup.txt", "1"}, {"dup.txt", "2"}, {"dup.txt", "3"}}, "3", 2, 1},
        {"another spelling of the same path", {{"dup.txt", "plain"}, {"./dup.txt", "dotted"}}, "dotted", 1, 1},
        {"names differing in case are two members", {{"dup.txt", "lower"}, {"DUP.txt", "upper"}}, "lower", 0, 2},
        {"a deeper duplicate", {{"d/e/dup.txt", "1"}, {"d/e/dup.txt", "2"}}, "2", 1, 1},
    };
    for (const auto& Case : aCases)
    {
        SCOPED_TRACE(Case.szName);
        CTempDirectory Dir;
        const std::string strSource = (Dir.Path() / "src").string(), strArchive = (Dir.Path() / "out.tar").string();
        for (size_t i = 0; i < Case.Steps.size(); ++i)
        {
            Dir.WriteFile(std::string("src/") + Case.Steps[i].first, Case.Steps[i].second);
            const std::string strCommand = "tar -C '" + strSource + (i == 0 ? "' -cf '" : "' -rf '") + strArchive +
                                           "' -- '" + Case.Steps[i].first + "'";
            ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
        }
        const std::string strBytes = Dir.ReadFile("out.tar");

        CLogCapture Log;
        tArchive Archive;
        ASSERT_TRUE(Archive.Read(std::vector<uint8_t>(strBytes.begin(), strBytes.end())));
        const std::string strFirst = Case.Steps[0].first;
        EXPECT_EQ(Archive.Content(strFirst.c_str()), Case.szExpected);
        EXPECT_EQ(Archive.m_Archive.GetEntries().size(), Case.Steps.size()); // every member is still listed
        EXPECT_EQ(List(Archive.m_Archive, strFirst.substr(0, strFirst.rfind('/') + 1).c_str()).size(), Case.uiListed);
        EXPECT_EQ(CountOf(Log.GetText(), "replaces an earlier member of the same name"), Case.uiWarnings);
        if (Case.uiWarnings != 0)
        {
            EXPECT_TRUE(Log.Contains(std::string(GetLogTypeTag(LOGTYPE_WARN)) + "Archive member " +
                                     std::string(Case.Steps.back().first)))
                << Log.GetText();
        }
        EXPECT_FALSE(Log.Contains("Assertion failed")) << Log.GetText();
    }
}

TEST(CTARArchive, NamesSharingANameKeyWereTakenForOneAnother)
{
    // Two names with the same CRC-32 key, found by a birthday search over random names.
    const std::string strFirst = "ecylwtxz.lua", strSecond = "epdnndzu.lua";
    ASSERT_EQ(HashName(strFirst, false), HashName(strSecond, false));

    CTempDirectory Dir;
    Dir.WriteFile("src/" + strFirst, "first");
    Dir.WriteFile("src/" + strSecond, "second");
    CLogCapture Log;
    tArchive Alone;
    ASSERT_TRUE(Alone.Read(MakeTar(Dir, "", strFirst)));
    EXPECT_EQ(Alone.Content(strSecond.c_str()), "(none)") << "a name the archive lacks is not found";
    EXPECT_FALSE(Alone.m_Archive.Exists(strSecond.c_str(), true, true));

    tArchive Both;
    ASSERT_TRUE(Both.Read(MakeTar(Dir, "", strFirst + " " + strSecond)));
    EXPECT_EQ(Both.Content(strFirst.c_str()), "first");
    EXPECT_EQ(Both.Content(strSecond.c_str()), "second");
    EXPECT_EQ(List(Both.m_Archive, "/"), (std::vector<std::string>{strFirst, strSecond}));
    EXPECT_FALSE(Log.Contains("Archive member")) << Log.GetText();
}

TEST(CTARArchive, FileAndDirectoryNameClashKeepsTheEarlierMember)
{
    CTempDirectory Dir;
    Dir.WriteFile("src/x", "file");
    Dir.WriteFile("src/a/b", "nested");
    // tar renames x to a, so the archive holds both a file "a" and a file "a/b".
    const struct
    {
        const char* szMembers;
        const char* szFile;
        const char* szMissing;
    } aCases[] = {{"x a/b", "a", "a/b"}, {"a/b x", "a/b", "a"}};
    for (const auto& Case : aCases)
    {
        tArchive Archive;
        CLogCapture Log;
        ASSERT_TRUE(Archive.Read(MakeTar(Dir, "--no-recursion --transform=s,^x$,a,", Case.szMembers)));
        EXPECT_EQ(Archive.m_Archive.GetEntries().size(), 2u);
        EXPECT_TRUE(Archive.m_Archive.Exists(Case.szFile, true, false)) << Case.szMembers;
        EXPECT_FALSE(Archive.m_Archive.Exists(Case.szMissing, true, false)) << Case.szMembers;
        // Reported as a warning naming the member left out, never as a failed assertion.
        EXPECT_TRUE(Log.Contains(std::string(GetLogTypeTag(LOGTYPE_WARN)) + "Archive member " +
                                 std::string(Case.szMissing) + " is left out"))
            << Log.GetText();
        EXPECT_FALSE(Log.Contains("Assertion failed")) << Log.GetText();
    }
}

TEST(CTARArchive, ReadReplacesAndEmptyArchives)
{
    CTempDirectory Dir;
    Dir.WriteFile("src/one.txt", "1");
    tArchive Archive;
    ASSERT_TRUE(Archive.Read(MakeTar(Dir, "", "one.txt")));
    EXPECT_TRUE(Archive.m_Archive.Exists("one.txt", true, false));

    // A first block of zeros ends the archive at once; so does an empty stream.
    for (size_t uiSize : {size_t(512), size_t(10240), size_t(0), size_t(100)})
    {
        ASSERT_TRUE(Archive.Read(std::vector<uint8_t>(uiSize, 0))) << uiSize;
        EXPECT_TRUE(Archive.m_Archive.GetEntries().empty());
        EXPECT_FALSE(Archive.m_Archive.Exists("one.txt", true, true));
        EXPECT_TRUE(List(Archive.m_Archive, "/").empty());
    }
    EXPECT_FALSE(Archive.m_Archive.Read(nullptr));
}

TEST(CTARArchive, ChecksumSummedAsSignedBytesIsAccepted)
{
    CTempDirectory Dir;
    const std::string strName = "caf\xC3\xA9.txt"; // high bytes make the two sums differ
    Dir.WriteFile("src/" + strName, "accent");
    std::vector<uint8_t> Bytes = MakeTar(Dir, "--format=ustar", "'" + strName + "'");
    ASSERT_NE(HeaderSum(Bytes.data(), true), HeaderSum(Bytes.data(), false));

    SetChecksum(Bytes.data(), HeaderSum(Bytes.data(), true));
    tArchive Archive;
    ASSERT_TRUE(Archive.Read(Bytes));
    EXPECT_EQ(Archive.Content(strName.c_str()), "accent");

    // A sum that matches neither way fails the whole read and leaves nothing behind.
    SetChecksum(Bytes.data(), HeaderSum(Bytes.data(), false) + 1);
    EXPECT_FALSE(Archive.Read(Bytes));
    EXPECT_TRUE(Archive.m_Archive.GetEntries().empty());
    EXPECT_FALSE(Archive.m_Archive.Open(strName.c_str(), false));
}

TEST(CTARArchive, DamagedArchivesFailCleanly)
{
    CTempDirectory Dir;
    Dir.WriteFile("src/a.txt", std::string(1000, 'a')); // data blocks at 512..1535
    Dir.WriteFile("src/b.txt", "b");                    // header at 1536, data at 2048
    const std::vector<uint8_t> Original = MakeTar(Dir, "--format=ustar", "a.txt b.txt");
    ASSERT_GE(Original.size(), 3072u);

    // Cut inside a member's data: the member is incomplete, so the read fails.
    // Cut in padding or in the end blocks: everything is still there.
    const struct
    {
        size_t uiCut;
        bool bExpected;
    } aCuts[] = {{1, true},    {511, true},   {600, false}, {1511, false}, {1512, true}, {1536, true},
                 {1700, true}, {2048, false}, {2049, true}, {2560, true},  {3000, true}};
    for (const auto& Cut : aCuts)
    {
        tArchive Archive;
        EXPECT_EQ(Archive.Read(std::vector<uint8_t>(Original.begin(), Original.begin() + Cut.uiCut)), Cut.bExpected)
            << Cut.uiCut;
        if (!Cut.bExpected)
        {
            EXPECT_TRUE(Archive.m_Archive.GetEntries().empty());
        }
    }

    // Header fields rewritten (with a fresh checksum) to lie about the member: data past the end,
    // a size that puts the next header inside data, digits that are not octal, GNU's base-256 form.
    const struct
    {
        const char* szSize;
        bool bExpected;
    } aSizes[] = {{"77777777777", false},
                  {"00000024000", false},
                  {"00000000100", false},
                  {"0000000175x", false},
                  {"\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", false},
                  {"   1750  \0\0", true}};
    for (const auto& Size : aSizes)
    {
        std::vector<uint8_t> Bytes = Original;
        std::memcpy(Bytes.data() + 124, Size.szSize, 11);
        SetChecksum(Bytes.data(), HeaderSum(Bytes.data(), false));
        tArchive Archive;
        EXPECT_EQ(Archive.Read(std::move(Bytes)), Size.bExpected) << Size.szSize;
    }

    // Random bytes with a valid checksum must never crash the reader or yield out-of-range members.
    std::srand(99);
    for (int i = 0; i < 200; ++i)
    {
        std::vector<uint8_t> Bytes = Original;
        for (int j = 0; j < 8; ++j)
            Bytes[static_cast<size_t>(std::rand()) % 512] = static_cast<uint8_t>(std::rand());
        SetChecksum(Bytes.data(), HeaderSum(Bytes.data(), false));
        tArchive Archive;
        if (!Archive.Read(Bytes))
            continue;
        for (const auto& Entry : Archive.m_Archive.GetEntries())
        {
            EXPECT_LE(Entry.m_uiOffset + Entry.m_uiSize, Bytes.size());
            EXPECT_LE(std::strlen(Entry.m_szName), CTARArchive::MAX_NAME_LENGTH);
        }
    }
}

TEST(CTARArchive, DirectoryMountOverridesArchive)
{
    CTempDirectory Dir;
    Dir.WriteFile("src/vehiclecolours.conf", "built-in");
    Dir.WriteFile("src/vehiclecolours_sa.conf", "built-in sa");
    const std::vector<uint8_t> Bytes = MakeTar(Dir, "", "vehiclecolours.conf vehiclecolours_sa.conf");
    Dir.WriteFile("exe/vehiclecolours.conf", "override");

    // The archive is read from a real file this time.
    Dir.WriteFile("data.tar", std::string(Bytes.begin(), Bytes.end()));
    CStandardStream* pFile = CStandardStream::Open((Dir.Path() / "data.tar").c_str(), "rb");
    ASSERT_NE(pFile, nullptr);
    Strong<Stream> pSource = Strong<Stream>::Adopt(pFile);
    auto pArchive = std::make_unique<CTARArchive>();
    ASSERT_TRUE(pArchive->Read(pSource.Get()));
    pSource = nullptr; // the archive keeps its own reference

    CFileSystem FileSystem;
    FileSystem.Mount(std::make_unique<CMountedPath>((Dir.Path() / "exe").string()));
    FileSystem.Mount(std::move(pArchive));

    Strong<Stream> pStream = FileSystem.Open("/vehiclecolours.conf", false);
    ASSERT_TRUE(pStream);
    EXPECT_EQ(ReadAll(pStream.Get(), 300), "override");
    pStream = FileSystem.Open("vehiclecolours_sa.conf", false);
    ASSERT_TRUE(pStream);
    EXPECT_EQ(ReadAll(pStream.Get(), 300), "built-in sa");
    EXPECT_EQ(List(FileSystem, "/"), (std::vector<std::string>{"vehiclecolours.conf", "vehiclecolours_sa.conf"}));
}
