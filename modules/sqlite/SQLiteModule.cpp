// The SQLite module: scripts open database files under the server's folder and
// run statements on them.
//
//   local db = sqlite.open("data/players.db")
//   db:execute("INSERT INTO players (name, score) VALUES (?, ?)", name, 10)
//   local rows = db:query("SELECT name, score FROM players WHERE score > ?", 5)
//   print(rows[1].name, db.lastInsertId)
//   db:close()
//
// A database that a script forgets is closed when the script engine collects
// its object, which happens when the resource that opened it stops.
#include "Database.h"
#include "ServerPath.h"

#include <string>

using namespace Lumen3D::Interfaces;

LUMEN3D_MODULE_NAME("sqlite")

namespace
{

// State shared by every native of the module: filled in by RegisterModule and emptied by
// ReleaseModule, and its address is the handle RegisterModule returns.
struct SModule
{
    IModuleInterface* m_pModule = nullptr;
    IArgumentFactory* m_pFactory = nullptr;
    IReflectedClass* m_pDatabaseClass = nullptr;
    std::string m_strFolder;
};

SModule g_Module;

// The database behind `this`, or null after a script error: CheckThis refuses an object of another
// class, and its reference is released at once because the script still holds the object. A closed
// database is still returned, and callers check IsOpen or let Run report it.
SQLiteModule::CDatabase* ThisDatabase(INativeState* pState)
{
    IBaseObject* pThis = nullptr;
    if (pState->CheckThis(&pThis, g_Module.m_pDatabaseClass) != RESULT_OK)
        return nullptr;
    auto* pDatabase = static_cast<SQLiteModule::CDatabase*>(pThis->GetPrivate());
    pThis->Release();
    if (pDatabase == nullptr)
        pState->SetError("The database is closed");
    return pDatabase;
}

// Runs when the script engine destroys a Database object; only a database the script never closed
// is logged, and deleting it closes the handle through the destructor.
void DestroyDatabase(IBaseObject* pObject, void*)
{
    auto* pDatabase = static_cast<SQLiteModule::CDatabase*>(pObject->GetPrivate());
    if (pDatabase == nullptr)
        return;
    if (pDatabase->IsOpen())
    {
        const std::string strLine = "sqlite: closed " + pDatabase->GetPath();
        g_Module.m_pModule->Log(MODULE_LOG_INFO, strLine.c_str());
    }
    delete pDatabase;
}

bool FunctionOpen(INativeState* pState, int32_t, void*)
{
    size_t uiLength = 0;
    const char* szName = pState->CheckString(0, &uiLength);
    if (szName == nullptr)
        return false;
    std::string strPath, strReason;
    // The name is read with its length, so the string_view keeps embedded zero bytes;
    // ResolveDatabasePath places it under the server folder or gives the reason it is refused.
    if (!SQLiteModule::ResolveDatabasePath(g_Module.m_strFolder, std::string_view(szName, uiLength), strPath,
                                           strReason))
    {
        pState->SetError("%s", strReason.c_str());
        return false;
    }
    // The file is opened before the script object is made, and each later failure deletes the
    // database, so a failed call leaves no open handle.
    auto* pDatabase = new SQLiteModule::CDatabase();
    std::string strError;
    if (!pDatabase->Open(strPath, strError))
    {
        delete pDatabase;
        pState->SetError("Cannot open the database: %s", strError.c_str());
        return false;
    }
    void* pRaw = nullptr;
    if (g_Module.m_pModule->CreateInstance(IBaseObject::IID, &pRaw) != RESULT_OK)
    {
        delete pDatabase;
        pState->SetError("Out of memory");
        return false;
    }
    auto* pObject = static_cast<IBaseObject*>(pRaw);
    pObject->AssignClass(g_Module.m_pDatabaseClass);
    // The object takes the database as its private pointer and DestroyDatabase owns it from here;
    // the creation reference is dropped once the object has been returned to the script.
    pObject->SetPrivate(pDatabase);
    pObject->AddDestructor(DestroyDatabase, nullptr);
    pState->ReturnObject(pObject);
    pObject->Release();
    return true;
}

// Shared by query and execute: argument 0 is the SQL text and statement parameters start at
// argument 1.
bool Run(INativeState* pState, int32_t iArgumentCount, bool bRows)
{
    SQLiteModule::CDatabase* pDatabase = ThisDatabase(pState);
    if (pDatabase == nullptr)
        return false;
    size_t uiLength = 0;
    const char* szSQL = pState->CheckString(0, &uiLength);
    if (szSQL == nullptr)
        return false;
    IArgument* pRows = nullptr;
    if (!pDatabase->Run(pState, iArgumentCount, 1, szSQL, uiLength, g_Module.m_pFactory, bRows ? &pRows : nullptr))
        return false;
    if (!bRows)
        return pState->ReturnInt32(sqlite3_changes(pDatabase->GetHandle())) == RESULT_OK;
    // query returns the row array, and the reference Run handed over is released after Return.
    pState->Return(pRows);
    pRows->Release();
    return true;
}

bool FunctionQuery(INativeState* pState, int32_t iArgumentCount, void*)
{
    return Run(pState, iArgumentCount, true);
}

bool FunctionExecute(INativeState* pState, int32_t iArgumentCount, void*)
{
    return Run(pState, iArgumentCount, false);
}

bool FunctionClose(INativeState* pState, int32_t, void*)
{
    SQLiteModule::CDatabase* pDatabase = ThisDatabase(pState);
    if (pDatabase == nullptr)
        return false;
    // The CDatabase stays attached to the object, so later calls find it closed and raise "The
    // database is closed".
    pDatabase->Close();
    return true;
}

bool FunctionGetLastInsertId(INativeState* pState, int32_t, void*)
{
    SQLiteModule::CDatabase* pDatabase = ThisDatabase(pState);
    if (pDatabase == nullptr)
        return false;
    if (!pDatabase->IsOpen())
    {
        pState->SetError("The database is closed");
        return false;
    }
    // The rowid of the most recent successful insert on this connection, or 0 when there has been
    // none.
    return pState->ReturnInt64(sqlite3_last_insert_rowid(pDatabase->GetHandle())) == RESULT_OK;
}

// Each member is released only when set, so this also undoes a registration that failed partway;
// the reset lets a later RegisterModule start from empty state.
void ReleaseModule()
{
    if (g_Module.m_pDatabaseClass)
        g_Module.m_pDatabaseClass->Release();
    if (g_Module.m_pFactory)
        g_Module.m_pFactory->Release();
    if (g_Module.m_pModule)
        g_Module.m_pModule->Release();
    g_Module = SModule();
}

} // namespace

LUMEN3D_MODULE_EXPORT void* RegisterModule(IReflectedNamespace* pNamespace, IModuleInterface* pModule)
{
    int32_t iMajor = 0, iMinor = 0;
    // The version is checked before AddRef, so a refusal holds no reference that would need
    // releasing.
    if (pModule->GetAPIVersion(&iMajor, &iMinor) != RESULT_OK || iMajor != MODULE_API_VERSION_MAJOR)
    {
        pModule->SetError("sqlite needs module API version 1");
        return nullptr;
    }
    // This reference is the one ReleaseModule gives back.
    pModule->AddRef();
    g_Module.m_pModule = pModule;
    g_Module.m_strFolder = SQLiteModule::GetServerFolder();
    void* pFactory = nullptr;
    if (pNamespace == nullptr || pModule->SetInternalName("sqlite") != RESULT_OK ||
        pModule->CreateInstance(IArgumentFactory::IID, &pFactory) != RESULT_OK)
    {
        pModule->SetError("sqlite cannot set up its namespace");
        ReleaseModule();
        return nullptr;
    }
    g_Module.m_pFactory = static_cast<IArgumentFactory*>(pFactory);

    // The && chain stops at the first failure, so pClass, which is null when NewClass failed, is
    // dereferenced only after NewClass succeeded.
    bool bRegistered = pNamespace->RegisterFunction("open", "s", FunctionOpen, nullptr) == RESULT_OK &&
                       pNamespace->NewClass(&g_Module.m_pDatabaseClass, "Database", nullptr) == RESULT_OK;
    IReflectedClass* pClass = g_Module.m_pDatabaseClass;
    bRegistered =
        bRegistered && pClass->RegisterFunction("query", "ts.*", FunctionQuery, nullptr) == RESULT_OK &&
        pClass->RegisterFunction("execute", "ts.*", FunctionExecute, nullptr) == RESULT_OK &&
        pClass->RegisterFunction("close", "t", FunctionClose, nullptr) == RESULT_OK &&
        pClass->AddProperty(nullptr, "lastInsertId", VALUE_LONGINTEGER, FunctionGetLastInsertId, nullptr) == RESULT_OK;
    if (!bRegistered)
    {
        pModule->SetError("sqlite cannot register its functions");
        ReleaseModule();
        return nullptr;
    }
    return &g_Module;
}

// The handle passed back is ignored because all state sits in g_Module; the log goes through
// m_pModule before ReleaseModule drops it.
LUMEN3D_MODULE_EXPORT void UnregisterModule(void*)
{
    g_Module.m_pModule->Log(MODULE_LOG_INFO, "sqlite: unregistered");
    ReleaseModule();
}
