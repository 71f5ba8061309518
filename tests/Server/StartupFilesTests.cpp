// The start-up file system: the executable's folder overrides the built-in data archive.
#include "Engine/Core/Context.h"
#include "Engine/Files/DataArchive.h"
#include "Engine/Files/FileSystem.h"
#include "Server/StartupFiles.h"
#include "Support/ReadAll.h"
#include "Support/TempDirectory.h"

#include <gtest/gtest.h>

using namespace Lumen3D;
using LumenTest::ReadAll;

// The temporary folder is given as the executable folder, with a trailing slash, and one file
// system object is queried both before and after a file appears in it.
TEST(StartupFiles, TheExecutableFolderOverridesTheBuiltInArchive)
{
    LumenTest::CTempDirectory dir;
    Context context;
    MountStartupFileSystem(context, dir.Path().string() + "/");
    CFileSystem* pFileSystem = context.GetFileSystem();
    ASSERT_NE(pFileSystem, nullptr);

    const char* szBuiltIn = "/GTAInterface/GTASAEnums.h";
    // The folder is still empty at this point, so this stream can only come from the built-in
    // archive.
    Strong<Stream> pBuiltIn = pFileSystem->Open(szBuiltIn, false);
    ASSERT_TRUE(pBuiltIn) << "the built-in archive carries the game definition headers";
    EXPECT_GT(pBuiltIn->GetLength(), 0u);

    // The file is written after the mount, yet the next open of the same path returns the folder's
    // copy. The folder is therefore looked up each time a path is opened, not only when it is
    // mounted.
    dir.WriteFile("GTAInterface/GTASAEnums.h", "enum eOverride { OVERRIDDEN = 1 };\n");
    Strong<Stream> pOverride = pFileSystem->Open(szBuiltIn, false);
    ASSERT_TRUE(pOverride);
    EXPECT_EQ(ReadAll(pOverride.Get()), "enum eOverride { OVERRIDDEN = 1 };\n");
}

TEST(StartupFiles, WithoutAnExecutableFolderTheArchiveStillAnswers)
{
    Context context;
    // Even with an empty executable folder path, the archive's own directory must still be found.
    MountStartupFileSystem(context, "");
    EXPECT_TRUE(context.GetFileSystem()->Exists("/GTAInterface", false, true));
}
