// Test support: a fresh directory under the system's temporary directory for
// the files a test writes and reads, removed with everything in it when the
// test is done. Every test that needs real files on disk uses this one class.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace LumenTest
{

/// A temporary folder removed with the object.
class CTempDirectory
{
public:
    CTempDirectory()
    {
        std::string strTemplate = (std::filesystem::temp_directory_path() / "lumen-test-XXXXXX").string();
        if (mkdtemp(strTemplate.data()) != nullptr)
            m_Path = strTemplate;
    }
    ~CTempDirectory()
    {
        std::error_code Error;
        if (!m_Path.empty())
            std::filesystem::remove_all(m_Path, Error);
    }
    CTempDirectory(const CTempDirectory&) = delete;
    CTempDirectory& operator=(const CTempDirectory&) = delete;

    /// The folder itself; empty when it could not be made.
    const std::filesystem::path& Path() const { return m_Path; }

    /// Writes the bytes to a file below the folder, creating its folders; its full path, or empty on failure.
    std::string WriteFile(const std::string& strName, std::string_view Bytes) const
    {
        // Without a folder of our own a relative name would land in the working directory.
        if (m_Path.empty())
            return {};
        const std::filesystem::path FilePath = m_Path / strName;
        std::error_code Error;
        std::filesystem::create_directories(FilePath.parent_path(), Error);
        std::ofstream File(FilePath, std::ios::binary);
        if (!File.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size())) || !File.flush())
            return {};
        return FilePath.string();
    }

    /// The whole content of a file below the folder; empty when it cannot be read.
    std::string ReadFile(const std::string& strName) const
    {
        if (m_Path.empty())
            return {};
        std::ifstream File(m_Path / strName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_Path;
};

} // namespace LumenTest
