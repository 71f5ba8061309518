/*
 * The virtual file system over real directories in a temporary folder: mount
 * order, name resolution for named and general mounts, merged listings and
 * file creation.
 */
#include "Engine/Files/FileSystem.h"

#include "Engine/Files/FileMgr.h"
#include "Engine/Files/MountedPath.h"
#include "Support/ReadAll.h"
#include "Support/TempDirectory.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace Lumen3D;
using LumenTest::CTempDirectory;
using LumenTest::ReadAll;
namespace fs = std::filesystem;

namespace
{

// Mount takes ownership of a CVirtualFileMgr, so the CMountedPath over a real directory is handed
// over as a unique_ptr.
std::unique_ptr<CVirtualFileMgr> Mounted(const std::string& strDirectory)
{
    return std::make_unique<CMountedPath>(strDirectory);
}

// Gathers what Enumerate reports, keeping names and paths in separate vectors; m_uiStopAfter lets
// a test end a listing early.
struct tListing
{
    std::vector<std::string> m_Names;
    std::vector<std::string> m_Paths;
    size_t m_uiStopAfter = SIZE_MAX;
};

// Directory names get a trailing "/" so that sorted names tell directories apart. Returning false
// once m_uiStopAfter names are gathered stops the listing, and the file system's Enumerate then
// returns false.
bool Collect(const CFileMgr::tDirectoryEntry& Entry, void* pUserData)
{
    tListing& Listing = *static_cast<tListing*>(pUserData);
    Listing.m_Names.push_back(std::string(Entry.m_szName) + (Entry.m_bDirectory ? "/" : ""));
    Listing.m_Paths.push_back(Entry.m_szPath);
    return Listing.m_Names.size() < Listing.m_uiStopAfter;
}

// Records every path it is asked for and answers as configured.
class CRecordingMgr : public CVirtualFileMgr
{
public:
    // Log is held by reference, so every recorder in one test appends to the same vector and the
    // test sees the order in which the mounts were asked.
    CRecordingMgr(std::vector<std::string>& Log, std::string strTag, bool bAnswer)
        : m_Log(Log), m_strTag(std::move(strTag)), m_bAnswer(bAnswer)
    {
    }
    // Returns no stream, so the file system goes on to the next mount and each mount tried is
    // logged.
    Strong<Stream> Open(const char* szPath, bool) override
    {
        Record(szPath);
        return nullptr;
    }
    Strong<Stream> Create(const char* szPath) override
    {
        Record(szPath);
        return nullptr;
    }
    // The configured answer decides whether the search stops at this mount or goes on to later
    // ones.
    bool Exists(const char* szPath, bool, bool) override
    {
        Record(szPath);
        return m_bAnswer;
    }
    // Reports one entry named after the tag, at the path this manager was given ("/dir"), and
    // returns the callback's answer so that a stop request is passed on.
    bool Enumerate(const char* szPath, CFileMgr::tEnumerateCallback pCallback, void* pUserData) override
    {
        Record(szPath);
        const CFileMgr::tDirectoryEntry Entry = {szPath, m_strTag.c_str(), true, false};
        return pCallback(Entry, pUserData);
    }

private:
    // The tag prefix tells mounts apart in the log, for example "named:/b".
    void Record(const char* szPath) { m_Log.push_back(m_strTag + ":" + szPath); }

    std::vector<std::string>& m_Log;
    std::string m_strTag;
    bool m_bAnswer;
};

} // namespace

TEST(CFileSystem, EarlierMountOverridesLaterOne)
{
    // Both directories hold vehiclecolours.conf, and First is mounted first, so its copy must win.
    CTempDirectory First, Second;
    First.WriteFile("vehiclecolours.conf", "first");
    Second.WriteFile("vehiclecolours.conf", "second");
    Second.WriteFile("only/second.txt", "only in second");

    CFileSystem FileSystem;
    ASSERT_TRUE(FileSystem.Mount(Mounted(First.Path().string())));
    ASSERT_TRUE(FileSystem.Mount(Mounted(Second.Path().string())));
    // A null manager is refused.
    EXPECT_FALSE(FileSystem.Mount(nullptr));

    Strong<Stream> pStream = FileSystem.Open("/vehiclecolours.conf", false);
    ASSERT_TRUE(pStream);
    EXPECT_EQ(ReadAll(pStream.Get()), "first");
    pStream = FileSystem.Open("only/second.txt", false);
    ASSERT_TRUE(pStream);
    EXPECT_EQ(ReadAll(pStream.Get()), "only in second");
    EXPECT_FALSE(FileSystem.Open("/missing.txt", false));
    // A directory is not a file to open: it must not hide a file of the same name further down.
    Second.WriteFile("only2", "file");
    fs::create_directories(First.Path() / "only2");
    pStream = FileSystem.Open("only2", false);
    ASSERT_TRUE(pStream);
    EXPECT_EQ(ReadAll(pStream.Get()), "file");
}

TEST(CFileSystem, NameResolutionForNamedAndGeneralMounts)
{
    struct
    {
        const char* szPath;
        std::vector<std::string> Expected;
    } aCases[] = {
        {"a/b", {"named:/b", "general:/a/b"}},
        {"/a/b", {"named:/b", "general:/a/b"}},
        {"a", {"named:", "general:/a"}},
        {"/a/b/c", {"named:/b/c", "general:/a/b/c"}},
        {"b/a", {"general:/b/a"}},
        {"A/b", {"general:/A/b"}}, // mount names are case-sensitive
        {"/", {"root:", "general:/"}},
        {"", {"root:", "general:/"}},
        {"//x", {"general://x"}},
    };
    for (const auto& Case : aCases)
    {
        std::vector<std::string> Log;
        CFileSystem FileSystem;
        // For "a/b", the mount named "a" sees "/b" with its name stripped, then the general mount
        // sees "/a/b". A path that is exactly "a" gives the named mount an empty path. The
        // empty-named mount matches only "/" and "", never "//x". Every recorder fails, so each
        // candidate mount is tried in mount order.
        FileSystem.Mount(std::make_unique<CRecordingMgr>(Log, "named", false), "a", false);
        FileSystem.Mount(std::make_unique<CRecordingMgr>(Log, "root", false), "", false);
        FileSystem.Mount(std::make_unique<CRecordingMgr>(Log, "general", false));
        // Exists, Open and Create resolve names the same way, so each one must leave the identical
        // log.
        EXPECT_FALSE(FileSystem.Exists(Case.szPath, true, true));
        EXPECT_EQ(Log, Case.Expected) << Case.szPath;
        Log.clear();
        EXPECT_FALSE(FileSystem.Open(Case.szPath, false));
        EXPECT_EQ(Log, Case.Expected) << Case.szPath;
        Log.clear();
        EXPECT_FALSE(FileSystem.Create(Case.szPath));
        EXPECT_EQ(Log, Case.Expected) << Case.szPath;
    }
}

TEST(CFileSystem, ExclusiveNamedMountHidesTheRest)
{
    std::vector<std::string> Log;
    CFileSystem FileSystem;
    // All three "res" mounts share a name. The exclusive one ends the search, so neither "after"
    // nor "general" is asked about "/res/x", even though both would answer true.
    FileSystem.Mount(std::make_unique<CRecordingMgr>(Log, "shared", false), "res", false);
    FileSystem.Mount(std::make_unique<CRecordingMgr>(Log, "exclusive", false), "res", true);
    FileSystem.Mount(std::make_unique<CRecordingMgr>(Log, "after", true), "res", false);
    FileSystem.Mount(std::make_unique<CRecordingMgr>(Log, "general", true));

    EXPECT_FALSE(FileSystem.Exists("/res/x", true, true));
    EXPECT_EQ(Log, (std::vector<std::string>{"shared:/x", "exclusive:/x"}));
    // A path outside "res" goes only to the general mount, which answers true.
    EXPECT_TRUE(FileSystem.Exists("/other/x", true, true));

    // A listing goes on through non-exclusive mounts and ends after an exclusive one.
    Log.clear();
    tListing Listing;
    // The listing gathers entries from "shared", then "exclusive", and stops there. The entries'
    // paths come back as the virtual "/res/dir", not the "/dir" the managers saw.
    EXPECT_TRUE(FileSystem.Enumerate("res/dir", Collect, &Listing));
    EXPECT_EQ(Log, (std::vector<std::string>{"shared:/dir", "exclusive:/dir"}));
    EXPECT_EQ(Listing.m_Names, (std::vector<std::string>{"shared", "exclusive"}));
    EXPECT_EQ(Listing.m_Paths, (std::vector<std::string>{"/res/dir", "/res/dir"}));
}

TEST(CFileSystem, MergedEnumerationReportsEachNameOnce)
{
    CTempDirectory First, Second;
    First.WriteFile("x.txt", "1");
    First.WriteFile("sub/inner.txt", "1");
    Second.WriteFile("x.txt", "2");
    Second.WriteFile("y.txt", "2");
    // "sub" exists in both mounts: it holds a file in First and is empty in Second, yet it must be
    // listed once.
    fs::create_directories(Second.Path() / "sub");

    CFileSystem FileSystem;
    FileSystem.Mount(Mounted(First.Path().string()));
    FileSystem.Mount(Mounted(Second.Path().string()));

    for (const char* szPath : {"/", ""})
    {
        tListing Listing;
        EXPECT_TRUE(FileSystem.Enumerate(szPath, Collect, &Listing));
        std::sort(Listing.m_Names.begin(), Listing.m_Names.end());
        EXPECT_EQ(Listing.m_Names, (std::vector<std::string>{"sub/", "x.txt", "y.txt"}));
        // The real directories stay hidden behind the virtual path.
        EXPECT_EQ(Listing.m_Paths, std::vector<std::string>(3, "/"));
    }

    tListing Sub;
    EXPECT_TRUE(FileSystem.Enumerate("sub", Collect, &Sub));
    EXPECT_EQ(Sub.m_Names, (std::vector<std::string>{"inner.txt"}));
    EXPECT_EQ(Sub.m_Paths, (std::vector<std::string>{"/sub"}));

    tListing Stopped;
    Stopped.m_uiStopAfter = 1;
    // With the callback stopping after one name, Enumerate returns false and reports nothing more.
    EXPECT_FALSE(FileSystem.Enumerate("/", Collect, &Stopped));
    EXPECT_EQ(Stopped.m_Names.size(), 1u);

    tListing Missing;
    // A directory that no mount has is not an error: the result is true with an empty listing.
    EXPECT_TRUE(FileSystem.Enumerate("/no/such/dir", Collect, &Missing));
    EXPECT_TRUE(Missing.m_Names.empty());
}

// The mount directory and the virtual path are joined with exactly one separator. An existing
// trailing "\\" counts as the separator, and an empty directory leaves the path as given, so a
// relative path stays relative.
TEST(CMountedPath, RealPathJoinsWithOneSlash)
{
    const struct
    {
        const char* szDirectory;
        const char* szPath;
        const char* szExpected;
    } aCases[] = {
        {"root", "/f.txt", "root/f.txt"},  {"root/", "/f.txt", "root/f.txt"},
        {"root/", "f.txt", "root/f.txt"},  {"root\\", "/f.txt", "root\\f.txt"},
        {"root", "//f.txt", "root/f.txt"}, {"", "/abs/f.txt", "/abs/f.txt"},
        {"", "rel/f.txt", "rel/f.txt"},    {"root", "", "root/"},
    };
    for (const auto& Case : aCases)
    {
        std::string strRealPath;
        EXPECT_TRUE(CMountedPath(Case.szDirectory).GetRealPath(Case.szPath, strRealPath));
        EXPECT_EQ(strRealPath, Case.szExpected) << Case.szDirectory << " + " << Case.szPath;
    }
}

TEST(CMountedPath, OpenCreateAndExistsOnRealFiles)
{
    CTempDirectory Dir;
    Dir.WriteFile("data.bin", "abcdef");
    CFileSystem FileSystem;
    FileSystem.Mount(Mounted(Dir.Path().string() + "/"));

    // Writing through a mount whose directory ends in "/" reaches the file (no doubled slash).
    Strong<Stream> pStream = FileSystem.Open("/data.bin", true);
    ASSERT_TRUE(pStream);
    // Opening for writing does not truncate: "XY" overwrites the first two bytes of "abcdef".
    EXPECT_EQ(pStream->Write("XY", 2), 2u);
    // Releasing the last reference closes the file, so the write reaches the disk before ReadFile.
    pStream = nullptr;
    EXPECT_EQ(Dir.ReadFile("data.bin"), "XYcdef");
    EXPECT_FALSE(FileSystem.Open("/absent.bin", true)); // opening for writing never creates

    // Create also makes the missing directories "new" and "new/deep".
    pStream = FileSystem.Create("new/deep/file.txt");
    ASSERT_TRUE(pStream);
    EXPECT_EQ(pStream->Write("hello", 5), 5u);
    ASSERT_TRUE(pStream->Seek(0, SEEK_ORIGIN_SET)); // "wb+" reads back too
    EXPECT_EQ(ReadAll(pStream.Get()), "hello");
    pStream = nullptr;
    EXPECT_EQ(Dir.ReadFile("new/deep/file.txt"), "hello");

    const struct
    {
        const char* szPath;
        // bFile and bDirectory choose which kinds of entry count as a match; "data.bin" asked
        // about as a directory only is false.
        bool bFile, bDirectory, bExpected;
    } aCases[] = {
        {"data.bin", true, false, true}, {"data.bin", false, true, false}, {"new", false, true, true},
        {"new", true, false, false},     {"/new/deep", true, true, true},  {"missing", true, true, false},
        {"/", false, true, true},
    };
    for (const auto& Case : aCases)
        EXPECT_EQ(FileSystem.Exists(Case.szPath, Case.bFile, Case.bDirectory), Case.bExpected)
            << Case.szPath << " " << Case.bFile << Case.bDirectory;
}

TEST(CFileMgr, CreateMakesMissingDirectories)
{
    CTempDirectory Dir;
    const std::string strPath = (Dir.Path() / "out/logs/a.txt").string();
    for (int i = 0; i < 2; ++i) // the second time every directory exists already
    {
        // Each pass recreates the file, so after two passes it holds "x" once.
        Strong<Stream> pStream = CFileMgr::Create(strPath.c_str());
        ASSERT_TRUE(pStream) << i;
        EXPECT_EQ(pStream->Write("x", 1), 1u);
    }
    EXPECT_TRUE(fs::is_directory(Dir.Path() / "out"));
    EXPECT_TRUE(fs::is_directory(Dir.Path() / "out/logs"));
    // The directories Create makes give their owner full permissions.
    EXPECT_EQ(fs::status(Dir.Path() / "out").permissions() & fs::perms::owner_all, fs::perms::owner_all);
    EXPECT_EQ(Dir.ReadFile("out/logs/a.txt"), "x");

    // A regular file where a directory is needed makes creation fail.
    Dir.WriteFile("blocker", "");
    // "blocker" is a regular file, so the directory "blocker/" cannot be made.
    EXPECT_FALSE(CFileMgr::Create((Dir.Path() / "blocker/a.txt").c_str()));
    EXPECT_FALSE(CFileMgr::Create(""));
    EXPECT_FALSE(CFileMgr::Create(nullptr));
}

TEST(CFileSystem, ResolvePathFindsTheRealRoot)
{
    CTempDirectory Dir, Other;
    std::string strReal;

    CFileSystem Empty;
    EXPECT_FALSE(Empty.ResolvePath(strReal));

    // The first general directory mount that exists, with one "/" appended.
    CFileSystem General;
    // The first mount's directory does not exist and is skipped. Dir is chosen and returned with a
    // "/" added; Other is never reached.
    General.Mount(Mounted((Dir.Path() / "missing").string()));
    General.Mount(Mounted(Dir.Path().string()));
    General.Mount(Mounted(Other.Path().string()));
    ASSERT_TRUE(General.ResolvePath(strReal));
    EXPECT_EQ(strReal, Dir.Path().string() + "/");

    CFileSystem Slashed;
    // The directory already ends in "/", so no second one is added.
    Slashed.Mount(Mounted(Dir.Path().string() + "/"));
    ASSERT_TRUE(Slashed.ResolvePath(strReal));
    EXPECT_EQ(strReal, Dir.Path().string() + "/");

    // A directory mounted under the empty name takes precedence, as given.
    General.Mount(Mounted(Other.Path().string()), "", false);
    ASSERT_TRUE(General.ResolvePath(strReal));
    EXPECT_EQ(strReal, Other.Path().string());
}

// Paths of the virtual file system passed ".." through to the real directory, so a
// script could open any file the server could.
TEST(CMountedPath, PathsThatLeaveTheMountedFolderAreRefused)
{
    using namespace std::string_literals;
    CTempDirectory Base;
    Base.WriteFile("secret.txt", "outside");
    Base.WriteFile("mount/b.txt", "inside b");
    Base.WriteFile("mount/a/x.txt", "inside a/x");
    // A file inside the mount whose name really begins with "..\\".
    Base.WriteFile("mount/..\\b.txt", "a name with a backslash");
    // A link the operator made leads out on purpose and is followed.
    fs::create_directory_symlink(Base.Path(), Base.Path() / "mount" / "shared");
    const std::string strMount = (Base.Path() / "mount").string();

    const struct
    {
        std::string strPath;
        const char* szContent; // null: refused (or absent)
    } aOpens[] = {
        {"../secret.txt", nullptr},
        {"/../secret.txt", nullptr},
        {"a/../../secret.txt", nullptr},
        {"a/./../../secret.txt", nullptr},
        {"a/x.txt/../../../secret.txt", nullptr},
        {"./../secret.txt", nullptr},
        {"..", nullptr},
        // Backslashes separate nothing on this system: "..\\" is part of a name inside the folder.
        {"..\\secret.txt", nullptr},
        {"a\\..\\..\\secret.txt", nullptr},
        {"..\\b.txt", "a name with a backslash"},
        // A NUL would cut the path short in the C file functions: the file checked is not the file opened.
        {"b.txt\0/../../secret.txt"s, nullptr},
        {"b.txt\0.lua"s, nullptr},
        // Paths that stay inside are resolved and allowed.
        {"a/../b.txt", "inside b"},
        {"/a/./x.txt", "inside a/x"},
        {"a//x.txt", "inside a/x"},
        {"a/x.txt/../../b.txt", "inside b"},
        {"shared/secret.txt", "outside"},
    };
    CFileSystem FileSystem;
    FileSystem.Mount(Mounted(strMount));
    CFileSystem Named;
    // The same directory mounted under "res", to check the bounds after the mount name is
    // stripped.
    Named.Mount(Mounted(strMount), "res");
    for (const auto& Case : aOpens)
    {
        SCOPED_TRACE(Case.strPath);
        Strong<Stream> pStream = FileSystem.Open(Case.strPath, false);
        // A refused or missing file shows as "(refused)", so a mismatch prints readable text
        // instead of a null stream.
        EXPECT_EQ(pStream ? ReadAll(pStream.Get()) : "(refused)", Case.szContent ? Case.szContent : "(refused)");
        // The same below a named mount: "res/.." is the top of the mount, and above it is refused.
        pStream = Named.Open("res/" + Case.strPath, false);
        EXPECT_EQ(pStream ? ReadAll(pStream.Get()) : "(refused)", Case.szContent ? Case.szContent : "(refused)");
        // CMountedPath::Open takes a C string, which cannot carry an embedded NUL, so those cases
        // are checked only through the file system's std::string overload.
        if (Case.strPath.find('\0') == std::string::npos)
        {
            // The mounted path alone must keep the same bounds, without a file system in front of
            // it.
            pStream = CMountedPath(strMount).Open(Case.strPath.c_str(), false);
            EXPECT_EQ(pStream ? ReadAll(pStream.Get()) : "(refused)", Case.szContent ? Case.szContent : "(refused)");
        }
    }

    // Creating, testing and listing are held to the same bounds.
    EXPECT_FALSE(FileSystem.Create("../created.txt"));
    EXPECT_FALSE(FileSystem.Create("a/../../created.txt"));
    EXPECT_FALSE(FileSystem.Create("new.txt\0/../../created.txt"s));
    // None of the refused creations left a file above the mount.
    EXPECT_FALSE(fs::exists(Base.Path() / "created.txt"));
    // A ".." that stays inside the mount is allowed, and the file is created in "mount".
    EXPECT_TRUE(FileSystem.Create("a/../new.txt"));
    EXPECT_TRUE(fs::exists(Base.Path() / "mount" / "new.txt"));
    EXPECT_FALSE(FileSystem.Exists("..", true, true));
    EXPECT_FALSE(FileSystem.Exists("../secret.txt", true, true));
    // "a/.." is the top of the mount, which exists as a directory.
    EXPECT_TRUE(FileSystem.Exists("a/..", false, true));
    tListing Listing;
    // Listing above the mount succeeds but reports nothing, as a missing directory does.
    EXPECT_TRUE(FileSystem.Enumerate("..", Collect, &Listing));
    EXPECT_TRUE(FileSystem.Enumerate("a/../..", Collect, &Listing));
    EXPECT_TRUE(Listing.m_Names.empty());
}
