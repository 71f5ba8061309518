// CDatabase: one open database file of a script. Statements are prepared one
// at a time and values are bound as parameters, never spliced into the text;
// each result row becomes a map from column name to value.
#pragma once

#include "Lumen3DModule.h"

#include <sqlite3.h>
#include <string>

namespace SQLiteModule
{

class CDatabase
{
public:
    CDatabase() = default;
    ~CDatabase() { Close(); }
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    /// Opens (creating when absent) the file at a resolved path; false with SQLite's message.
    bool Open(const std::string& strPath, std::string& strError);
    void Close();
    bool IsOpen() const { return m_pDatabase != nullptr; }
    const std::string& GetPath() const { return m_strPath; }
    sqlite3* GetHandle() const { return m_pDatabase; }

    /// Runs one statement with the call's arguments from iFirstParameter on bound to its parameters.
    /// With ppRows, the rows are collected as an array of maps. False after raising the script error.
    bool Run(Lumen3D::Interfaces::INativeState* pState, int32_t iArgumentCount, int32_t iFirstParameter,
             const char* pSQL, size_t uiLength, Lumen3D::Interfaces::IArgumentFactory* pFactory,
             Lumen3D::Interfaces::IArgument** ppRows);

private:
    bool Bind(Lumen3D::Interfaces::INativeState* pState, sqlite3_stmt* pStatement, int32_t iArgumentCount,
              int32_t iFirstParameter);
    bool AddRow(sqlite3_stmt* pStatement, Lumen3D::Interfaces::IArgumentFactory* pFactory,
                Lumen3D::Interfaces::IArray* pRows);

    sqlite3* m_pDatabase = nullptr;
    std::string m_strPath;
};

} // namespace SQLiteModule
