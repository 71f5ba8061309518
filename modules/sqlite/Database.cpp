// Statements of a script's database, with bound parameters and rows as maps.
#include "Database.h"

#include <cctype>
#include <memory>

using namespace Lumen3D::Interfaces;

namespace SQLiteModule
{

namespace
{

// Releases an interface the module owns a reference to.
struct SRelease
{
    // Releases only a non-null pointer, so a tOwned holder left empty by a failed create or
    // GetInterface call does nothing when it goes out of scope.
    void operator()(IUnknown* p) const
    {
        if (p)
            p->Release();
    }
};
// tOwned gives each interface reference the module receives one Release when its holder leaves
// scope, so every early return in Run, Bind and AddRow drops what it had gathered.
template <typename T> using tOwned = std::unique_ptr<T, SRelease>;

// Finalizes the prepared statement when Run returns, whether the statement ran to the end or
// failed partway.
struct SFinalize
{
    void operator()(sqlite3_stmt* p) const { sqlite3_finalize(p); }
};

// True when [p, pEnd) holds only whitespace and semicolons: for "SELECT 1; ;\n" the tail " ;\n"
// passes, while any other text after the first statement, a comment included, makes Run refuse the
// whole text.
bool OnlyBlank(const char* p, const char* pEnd)
{
    for (; p < pEnd; ++p)
    {
        if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';')
            return false;
    }
    return true;
}

} // namespace

bool CDatabase::Open(const std::string& strPath, std::string& strError)
{
    // Read-write and created when absent; where the SQLite headers define SQLITE_OPEN_NOFOLLOW,
    // the open also refuses a path that is a symbolic link.
    int iFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
#ifdef SQLITE_OPEN_NOFOLLOW
    iFlags |= SQLITE_OPEN_NOFOLLOW;
#endif
    if (sqlite3_open_v2(strPath.c_str(), &m_pDatabase, iFlags, nullptr) != SQLITE_OK)
    {
        // SQLite usually returns a handle even when the open fails, so its message is copied
        // before Close releases it; a null handle means SQLite could not allocate one.
        strError = m_pDatabase ? sqlite3_errmsg(m_pDatabase) : "Out of memory";
        Close();
        return false;
    }
    // The path is kept only on success, for the log line written when a database the script never
    // closed is destroyed.
    m_strPath = strPath;
    return true;
}

void CDatabase::Close()
{
    // Repeated calls do nothing once the handle is null, which lets the destructor call Close
    // after an explicit close.
    if (m_pDatabase)
        sqlite3_close_v2(m_pDatabase);
    m_pDatabase = nullptr;
}

bool CDatabase::Run(INativeState* pState, int32_t iArgumentCount, int32_t iFirstParameter, const char* pSQL,
                    size_t uiLength, IArgumentFactory* pFactory, IArgument** ppRows)
{
    if (m_pDatabase == nullptr)
    {
        pState->SetError("The database is closed");
        return false;
    }
    sqlite3_stmt* pRaw = nullptr;
    const char* pTail = nullptr;
    // The length bounds the text, so the SQL need not end in a terminator; pTail is left pointing
    // just past the first statement.
    if (sqlite3_prepare_v2(m_pDatabase, pSQL, static_cast<int>(uiLength), &pRaw, &pTail) != SQLITE_OK)
    {
        pState->SetError("%s", sqlite3_errmsg(m_pDatabase));
        return false;
    }
    std::unique_ptr<sqlite3_stmt, SFinalize> pStatement(pRaw);
    // Prepare succeeds without a statement when the text is empty or holds only whitespace and
    // comments, so this case needs its own check.
    if (pStatement == nullptr)
    {
        pState->SetError("No statement to run");
        return false;
    }
    // One statement per call: a second one would run without the caller's parameters in mind.
    if (pTail && !OnlyBlank(pTail, pSQL + uiLength))
    {
        pState->SetError("Only one statement can be run at a time");
        return false;
    }
    // Parameters are bound before the row array is made, so a count or type mismatch fails before
    // anything is allocated.
    if (!Bind(pState, pStatement.get(), iArgumentCount, iFirstParameter))
        return false;

    tOwned<IArgument> pRows;
    tOwned<IArray> pRowArray;
    // Only a query asks for rows; execute passes null and the rows it steps through are dropped.
    if (ppRows)
    {
        IArgument* pNew = nullptr;
        void* pArray = nullptr;
        if (pFactory->CreateArray(&pNew) != RESULT_OK)
        {
            pState->SetError("Out of memory");
            return false;
        }
        pRows.reset(pNew);
        pRows->GetInterface(IArray::IID, &pArray);
        pRowArray.reset(static_cast<IArray*>(pArray));
    }
    // Steps until SQLITE_DONE; any other result, such as a constraint failure, raises SQLite's
    // message while the holders finalize the statement and release the partial rows.
    for (;;)
    {
        const int iStep = sqlite3_step(pStatement.get());
        if (iStep == SQLITE_DONE)
            break;
        if (iStep != SQLITE_ROW)
        {
            pState->SetError("%s", sqlite3_errmsg(m_pDatabase));
            return false;
        }
        if (pRowArray && !AddRow(pStatement.get(), pFactory, pRowArray.get()))
        {
            pState->SetError("Out of memory");
            return false;
        }
    }
    // The caller's pointer is written only on success and takes over the array's reference.
    if (ppRows)
        *ppRows = pRows.release();
    return true;
}

bool CDatabase::Bind(INativeState* pState, sqlite3_stmt* pStatement, int32_t iArgumentCount, int32_t iFirstParameter)
{
    // Parameter 1 takes argument iFirstParameter: for execute(sql, name, 10), iArgumentCount is 3
    // and iFirstParameter 1, so 2 values are given, and a statement with two ? marks binds
    // argument 1 to parameter 1 and argument 2 to parameter 2.
    const int iExpected = sqlite3_bind_parameter_count(pStatement);
    const int iGiven = iArgumentCount - iFirstParameter;
    if (iGiven != iExpected)
    {
        pState->SetError("The statement takes %d parameters, %d given", iExpected, iGiven);
        return false;
    }
    for (int iParameter = 1; iParameter <= iExpected; ++iParameter)
    {
        IArgument* pRaw = nullptr;
        if (pState->GetArgument(iFirstParameter + iParameter - 1, &pRaw) != RESULT_OK)
            return false;
        // The argument reference is released at the end of each pass, which is why text and bytes
        // are bound with SQLITE_TRANSIENT so SQLite copies them first.
        tOwned<IArgument> pValue(pRaw);
        int iResult = SQLITE_OK;
        switch (pValue->GetType())
        {
        case VALUE_INTEGER:
        case VALUE_LONGINTEGER:
        {
            int64_t iValue = 0;
            pValue->ToInt64(&iValue);
            iResult = sqlite3_bind_int64(pStatement, iParameter, iValue);
            break;
        }
        case VALUE_FLOAT:
        case VALUE_DOUBLE:
        {
            double dValue = 0;
            pValue->ToDouble(&dValue);
            iResult = sqlite3_bind_double(pStatement, iParameter, dValue);
            break;
        }
        // Booleans are stored as 1 or 0 and come back from a query as integers, since AddRow has
        // no boolean column type.
        case VALUE_BOOLEAN:
        {
            bool bValue = false;
            pValue->ToBoolean(&bValue);
            iResult = sqlite3_bind_int(pStatement, iParameter, bValue ? 1 : 0);
            break;
        }
        case VALUE_STRING:
        case VALUE_BYTES:
        {
            const char* pText = nullptr;
            size_t uiLength = 0;
            pValue->ToString(&pText, &uiLength);
            iResult = pValue->GetType() == VALUE_STRING
                          ? sqlite3_bind_text64(pStatement, iParameter, pText, uiLength, SQLITE_TRANSIENT, SQLITE_UTF8)
                          : sqlite3_bind_blob64(pStatement, iParameter, pText, uiLength, SQLITE_TRANSIENT);
            break;
        }
        // Null and undefined both become SQL NULL; any other kind is refused with its type name
        // and parameter number.
        case VALUE_NULL:
        case VALUE_UNDEFINED:
            iResult = sqlite3_bind_null(pStatement, iParameter);
            break;
        default:
            pState->SetError("Cannot store a %s in parameter %d", pValue->GetTypeName(), iParameter);
            return false;
        }
        if (iResult != SQLITE_OK)
        {
            pState->SetError("%s", sqlite3_errmsg(m_pDatabase));
            return false;
        }
    }
    return true;
}

// Builds one dictionary per row, keyed by column name, and appends it to pRows; false on any
// allocation or insertion failure, leaving Run to raise the error.
bool CDatabase::AddRow(sqlite3_stmt* pStatement, IArgumentFactory* pFactory, IArray* pRows)
{
    IArgument* pRaw = nullptr;
    if (pFactory->CreateDictionary(&pRaw) != RESULT_OK)
        return false;
    tOwned<IArgument> pRow(pRaw);
    void* pDictionary = nullptr;
    if (pRow->GetInterface(IDictionary::IID, &pDictionary) != RESULT_OK)
        return false;
    tOwned<IDictionary> pColumns(static_cast<IDictionary*>(pDictionary));
    const int iColumns = sqlite3_column_count(pStatement);
    for (int iColumn = 0; iColumn < iColumns; ++iColumn)
    {
        IArgument* pCell = nullptr;
        int32_t iResult;
        // Each cell follows SQLite's storage class in this row, so one column can yield different
        // kinds across rows; text and blobs both become strings, and NULL falls to the default
        // branch.
        switch (sqlite3_column_type(pStatement, iColumn))
        {
        case SQLITE_INTEGER:
            iResult = pFactory->CreateInt64(&pCell, sqlite3_column_int64(pStatement, iColumn));
            break;
        case SQLITE_FLOAT:
            iResult = pFactory->CreateDouble(&pCell, sqlite3_column_double(pStatement, iColumn));
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB:
        {
            // The pointer first, then the size: the size is only right for the form last asked for.
            const void* pData = sqlite3_column_type(pStatement, iColumn) == SQLITE_TEXT
                                    ? static_cast<const void*>(sqlite3_column_text(pStatement, iColumn))
                                    : sqlite3_column_blob(pStatement, iColumn);
            const int iBytes = sqlite3_column_bytes(pStatement, iColumn);
            iResult = pFactory->CreateString(&pCell, static_cast<const char*>(pData), static_cast<size_t>(iBytes));
            break;
        }
        default:
            iResult = pFactory->CreateNull(&pCell);
            break;
        }
        if (iResult != RESULT_OK)
            return false;
        tOwned<IArgument> pOwnedCell(pCell);
        // A column SQLite gives no name is stored under the empty string.
        const char* szName = sqlite3_column_name(pStatement, iColumn);
        if (pColumns->Set(szName ? szName : "", pOwnedCell.get()) != RESULT_OK)
            return false;
    }
    return pRows->Insert(pRow.get()) == RESULT_OK;
}

} // namespace SQLiteModule
