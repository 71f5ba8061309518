// A fresh directory under the system's temporary directory, removed with
// everything in it when the test is done.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace LumenTest
{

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

    const std::filesystem::path& GetPath() const { return m_Path; }

    /// Writes the bytes to a file in the directory and returns its full path.
    std::string WriteFile(const std::string& strName, std::string_view Bytes) const
    {
        std::string strPath = (m_Path / strName).string();
        if (FILE* pFile = fopen(strPath.c_str(), "wb"))
        {
            fwrite(Bytes.data(), 1, Bytes.size(), pFile);
            fclose(pFile);
        }
        return strPath;
    }

private:
    std::filesystem::path m_Path;
};

} // namespace LumenTest
