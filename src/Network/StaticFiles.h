/*
 * CStaticFiles: the file side of the web server, without any of the HTTP
 * machinery. It turns a request target into an open file below one document
 * root, or into the status that refuses it, and gives each file an entity tag
 * made from a hash of its contents. Nothing outside the root is ever opened:
 * the target is decoded once and every form that could climb out ("..",
 * encoded dots and slashes, backslashes, NUL bytes) is refused before the file
 * system sees it, and the open itself is confined to the root by the kernel, so
 * a symbolic link that leads out fails too.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>

namespace Lumen3D
{

/// An open file ready to be sent; the descriptor belongs to the holder.
struct tStaticFile
{
    int m_iFile = -1;
    uint64_t m_uiSize = 0;
    std::string m_strETag; // quoted, as the header carries it
    const char* m_szMimeType = "application/octet-stream";
};

/// What a Range header asks for.
enum eRangeRequest
{
    RANGE_NONE,          // no usable range: the whole file
    RANGE_SATISFIABLE,   // one range inside the file
    RANGE_UNSATISFIABLE, // a range that starts beyond the end
};

class CStaticFiles
{
public:
    CStaticFiles() = default;
    ~CStaticFiles();
    CStaticFiles(const CStaticFiles&) = delete;
    CStaticFiles& operator=(const CStaticFiles&) = delete;

    /// Opens (and creates when missing) the document root; false with the reason in the last-error text.
    bool Open(const std::string& strRoot);
    bool IsOpen() const { return m_iRoot >= 0; }

    /// Opens the file a request target names; the HTTP status: 200 with the file filled in, else
    /// 400 (malformed target), 403 (refused form, directory, not a regular file, access denied),
    /// 404 (missing) or 500.
    int Resolve(std::string_view Target, tStaticFile& File);

    /// Reads a Range header against a file size; a satisfiable range gives its first and last byte.
    static eRangeRequest ParseRange(std::string_view Header, uint64_t uiSize, uint64_t& uiFirst, uint64_t& uiLast);
    /// Whether an If-None-Match header names the entity tag (or is "*").
    static bool MatchesETag(std::string_view Header, std::string_view ETag);

private:
    // Entity tags by file identity; a file published again is a new inode (written, then renamed).
    struct tTagKey
    {
        uint64_t m_uiDevice;
        uint64_t m_uiInode;
        bool operator==(const tTagKey& Other) const = default;
    };
    struct tTagKeyHash
    {
        size_t operator()(const tTagKey& Key) const { return Key.m_uiInode * 31 + Key.m_uiDevice; }
    };
    struct tTag
    {
        uint64_t m_uiSize;
        int64_t m_iModified;
        std::string m_strETag;
    };

    int OpenBeneathRoot(const std::string& strRelative);
    bool GetETag(int iFile, const struct ::stat& Info, std::string& strETag);

    int m_iRoot = -1;
    std::string m_strRoot;
    std::mutex m_TagLock;
    std::unordered_map<tTagKey, tTag, tTagKeyHash> m_Tags;
};

} // namespace Lumen3D
