// Request targets to files below the document root.
#include "StaticFiles.h"

#include "Engine/Core/Error.h"
#include "Engine/Hashes/SHA256.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace Lumen3D
{

namespace
{
// Past this many remembered tags the cache starts again; each costs one hash of its file.
constexpr size_t MAX_CACHED_TAGS = 8192;
constexpr size_t HASH_BLOCK_SIZE = 64 * 1024;

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char* MimeType(std::string_view Name)
{
    struct tType
    {
        const char* m_szExtension;
        const char* m_szType;
    };
    static const tType s_Types[] = {
        {".html", "text/html"},     {".htm", "text/html"},         {".txt", "text/plain"},    {".css", "text/css"},
        {".js", "text/javascript"}, {".json", "application/json"}, {".xml", "text/xml"},      {".png", "image/png"},
        {".jpg", "image/jpeg"},     {".ico", "image/x-icon"},      {".svg", "image/svg+xml"},
    };
    for (const tType& Type : s_Types)
    {
        const size_t uiLength = strlen(Type.m_szExtension);
        if (Name.size() > uiLength &&
            strncasecmp(Name.data() + Name.size() - uiLength, Type.m_szExtension, uiLength) == 0)
            return Type.m_szType;
    }
    // Published client files carry hash names without an extension.
    return "application/octet-stream";
}

bool ParseNumber(std::string_view Text, uint64_t& uiValue)
{
    if (Text.empty() || Text.size() > 19)
        return false;
    uiValue = 0;
    for (char c : Text)
    {
        if (c < '0' || c > '9')
            return false;
        uiValue = uiValue * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

std::string_view Trim(std::string_view Text)
{
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t'))
        Text.remove_prefix(1);
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t'))
        Text.remove_suffix(1);
    return Text;
}
} // namespace

CStaticFiles::~CStaticFiles()
{
    if (m_iRoot >= 0)
        close(m_iRoot);
}

bool CStaticFiles::Open(const std::string& strRoot)
{
    if (m_iRoot >= 0)
        return SetError("The document root is already open");
    // The root may not exist before the first resource publishes into it.
    std::string strPartial;
    for (size_t i = 0; i <= strRoot.size(); ++i)
    {
        if (i == strRoot.size() || (strRoot[i] == '/' && i != 0))
        {
            strPartial.assign(strRoot, 0, i);
            if (mkdir(strPartial.c_str(), 0755) != 0 && errno != EEXIST)
                return SetError("Cannot create the document root %s: %s", strRoot.c_str(), strerror(errno));
        }
    }
    m_iRoot = open(strRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_iRoot < 0)
        return SetError("Cannot open the document root %s: %s", strRoot.c_str(), strerror(errno));
    m_strRoot = strRoot;
    return true;
}

int CStaticFiles::OpenBeneathRoot(const std::string& strRelative)
{
    // The kernel refuses every step out of the root, symbolic links included, and
    // does so atomically with the open, so a link swapped in meanwhile gains nothing.
    open_how How{};
    How.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    How.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long iFile = syscall(SYS_openat2, m_iRoot, strRelative.c_str(), &How, sizeof(How));
    if (iFile >= 0 || errno != ENOSYS)
        return static_cast<int>(iFile);

    // Kernels before 5.6: resolve the real path and hold it to the root.
    char szReal[PATH_MAX];
    std::string strFull = m_strRoot + "/" + strRelative;
    if (realpath(strFull.c_str(), szReal) == nullptr)
        return -1;
    char szRoot[PATH_MAX];
    if (realpath(m_strRoot.c_str(), szRoot) == nullptr)
        return -1;
    const size_t uiRootLength = strlen(szRoot);
    if (strncmp(szReal, szRoot, uiRootLength) != 0 || szReal[uiRootLength] != '/')
    {
        errno = EXDEV;
        return -1;
    }
    return open(szReal, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
}

int CStaticFiles::Resolve(std::string_view Target, tStaticFile& File)
{
    if (m_iRoot < 0)
        return 404;
    const size_t uiQuery = Target.find_first_of("?#");
    if (uiQuery != std::string_view::npos)
        Target = Target.substr(0, uiQuery);
    // Only origin-form targets: "http://host/..." and "*" name no file of ours.
    if (Target.empty() || Target.front() != '/')
        return 400;

    // Decoded once, segment by segment: a "%2e%2e" is as much a ".." as the plain one,
    // and an encoded separator would hide a segment from these checks, so it is refused.
    std::string strRelative;
    std::string strSegment;
    size_t i = 1;
    while (i <= Target.size())
    {
        if (i == Target.size() || Target[i] == '/')
        {
            if (!strSegment.empty())
            {
                // ".", "..", and the hidden names (the publisher's half-written files among them).
                if (strSegment.front() == '.')
                    return 403;
                if (!strRelative.empty())
                    strRelative += '/';
                strRelative += strSegment;
                strSegment.clear();
            }
            ++i;
            continue;
        }
        char c = Target[i];
        if (c == '%')
        {
            if (i + 2 >= Target.size())
                return 400;
            const int iHigh = HexValue(Target[i + 1]);
            const int iLow = HexValue(Target[i + 2]);
            if (iHigh < 0 || iLow < 0)
                return 400;
            c = static_cast<char>(iHigh * 16 + iLow);
            i += 3;
            if (c == '/')
                return 403;
        }
        else
            ++i;
        if (c == '\0')
            return 400;
        if (c == '\\')
            return 403;
        strSegment += c;
    }
    if (strRelative.empty())
        return 403; // the root itself: no listings

    const int iFile = OpenBeneathRoot(strRelative);
    if (iFile < 0)
    {
        switch (errno)
        {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return 404;
        case EACCES:
        case EPERM:
        case EXDEV:
        case ELOOP:
            return 403;
        default:
            return 500;
        }
    }
    struct stat Info
    {
    };
    if (fstat(iFile, &Info) != 0 || !S_ISREG(Info.st_mode))
    {
        // Directories are never listed, and devices or pipes are not files to hand out.
        close(iFile);
        return 403;
    }
    std::string strETag;
    if (!GetETag(iFile, Info, strETag))
    {
        close(iFile);
        return 500;
    }
    File.m_iFile = iFile;
    File.m_uiSize = static_cast<uint64_t>(Info.st_size);
    File.m_strETag = std::move(strETag);
    File.m_szMimeType = MimeType(strRelative);
    return 200;
}

bool CStaticFiles::GetETag(int iFile, const struct ::stat& Info, std::string& strETag)
{
    const tTagKey Key{static_cast<uint64_t>(Info.st_dev), static_cast<uint64_t>(Info.st_ino)};
    const int64_t iModified = static_cast<int64_t>(Info.st_mtim.tv_sec) * 1000000000 + Info.st_mtim.tv_nsec;
    {
        std::lock_guard<std::mutex> Lock(m_TagLock);
        auto it = m_Tags.find(Key);
        if (it != m_Tags.end() && it->second.m_uiSize == static_cast<uint64_t>(Info.st_size) &&
            it->second.m_iModified == iModified)
        {
            strETag = it->second.m_strETag;
            return true;
        }
    }
    // The tag follows the contents, so a client's copy is never taken for current after the
    // file changed under the same name.
    CSHA256 Hash;
    std::vector<uint8_t> Block(HASH_BLOCK_SIZE);
    off_t iOffset = 0;
    for (;;)
    {
        const ssize_t iRead = pread(iFile, Block.data(), Block.size(), iOffset);
        if (iRead < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (iRead == 0)
            break;
        Hash.Add(Block.data(), static_cast<size_t>(iRead));
        iOffset += iRead;
    }
    const CSHA256::tDigest Digest = Hash.Finish();
    // Quoted hex of the first half of the digest, built in place (GCC 12 misreads a string
    // grown character by character here as an overlapping copy).
    static const char s_szHex[] = "0123456789abcdef";
    char szTag[35];
    szTag[0] = '"';
    for (size_t b = 0; b < 16; ++b)
    {
        szTag[1 + 2 * b] = s_szHex[Digest[b] >> 4];
        szTag[2 + 2 * b] = s_szHex[Digest[b] & 15];
    }
    szTag[33] = '"';
    szTag[34] = '\0';
    strETag.assign(szTag, 34);
    std::lock_guard<std::mutex> Lock(m_TagLock);
    if (m_Tags.size() >= MAX_CACHED_TAGS)
        m_Tags.clear();
    m_Tags[Key] = tTag{static_cast<uint64_t>(Info.st_size), iModified, strETag};
    return true;
}

eRangeRequest CStaticFiles::ParseRange(std::string_view Header, uint64_t uiSize, uint64_t& uiFirst, uint64_t& uiLast)
{
    Header = Trim(Header);
    if (Header.substr(0, 6) != "bytes=")
        return RANGE_NONE;
    Header = Trim(Header.substr(6));
    // Several ranges would need a multipart answer; the whole file serves them as well.
    if (Header.find(',') != std::string_view::npos)
        return RANGE_NONE;
    const size_t uiDash = Header.find('-');
    if (uiDash == std::string_view::npos)
        return RANGE_NONE;
    const std::string_view First = Trim(Header.substr(0, uiDash));
    const std::string_view Last = Trim(Header.substr(uiDash + 1));
    uint64_t uiA, uiB;
    if (First.empty())
    {
        // "-n": the last n bytes.
        if (!ParseNumber(Last, uiB))
            return RANGE_NONE;
        if (uiB == 0 || uiSize == 0)
            return RANGE_UNSATISFIABLE;
        uiFirst = uiB >= uiSize ? 0 : uiSize - uiB;
        uiLast = uiSize - 1;
        return RANGE_SATISFIABLE;
    }
    if (!ParseNumber(First, uiA))
        return RANGE_NONE;
    if (Last.empty())
        uiB = UINT64_MAX;
    else if (!ParseNumber(Last, uiB) || uiB < uiA)
        return RANGE_NONE;
    if (uiA >= uiSize)
        return RANGE_UNSATISFIABLE;
    uiFirst = uiA;
    uiLast = uiB >= uiSize ? uiSize - 1 : uiB;
    return RANGE_SATISFIABLE;
}

bool CStaticFiles::MatchesETag(std::string_view Header, std::string_view ETag)
{
    while (!Header.empty())
    {
        const size_t uiComma = Header.find(',');
        std::string_view Tag = Trim(Header.substr(0, uiComma));
        if (Tag == "*")
            return true;
        // A weak comparison: W/"x" matches "x" for If-None-Match.
        if (Tag.substr(0, 2) == "W/")
            Tag.remove_prefix(2);
        if (Tag == ETag)
            return true;
        if (uiComma == std::string_view::npos)
            break;
        Header.remove_prefix(uiComma + 1);
    }
    return false;
}

} // namespace Lumen3D
