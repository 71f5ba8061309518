// Native modules in the real server: modules named in server.xml load during
// configuration, a module that cannot load or register is reported and the
// server starts without it, a Lua resource drives every interface of the
// module boundary through the test module, and the SQLite module keeps its
// databases inside the server's folder, binds parameters, answers rows as
// arrays of maps and closes its files when the resource that opened them stops.
#include "Support/ServerProcess.h"
#include "Support/TempDirectory.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using namespace LumenTest;

namespace
{

/// A copy of the server with the built modules in its "modules" folder and one Lua resource.
class CModuleServer
{
public:
    // Builds the layout in the temporary folder: the server binary sits at its root, and every
    // file of both module build folders is copied flat into "modules", which is where server.xml
    // paths such as modules/abitest point. copy_file with default options fails on an existing
    // target, so a file name present in both folders stops the constructor with an exception.
    CModuleServer()
    {
        std::filesystem::copy_file(SERVER_BINARY, m_Dir.Path() / "server");
        std::filesystem::create_directories(m_Dir.Path() / "modules");
        for (const char* szFolder : {SHIPPED_MODULE_DIR, TEST_MODULE_DIR})
        {
            for (const auto& Entry : std::filesystem::directory_iterator(szFolder))
                std::filesystem::copy_file(Entry.path(), m_Dir.Path() / "modules" / Entry.path().filename());
        }
    }
    // The meta.xml names main.lua as the one server-side Lua script. The resource runs only when
    // Start lists it or a console "start" names it later, as the reader resource does.
    void AddResource(const std::string& strName, const std::string& strLua)
    {
        m_Dir.WriteFile("resources/" + strName + "/meta.xml",
                        "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
        m_Dir.WriteFile("resources/" + strName + "/main.lua", strLua);
    }
    bool Start(const std::string& strModules, const std::string& strResources)
    {
        // Both arguments are spliced into server.xml as raw XML, so callers pass whole module and
        // resource elements; the server query and HTTP server are switched off.
        m_Dir.WriteFile("server.xml", "<config>\n<modules>" + strModules + "</modules>\n<resources>" + strResources +
                                          "</resources>\n<serverquery>false</serverquery>\n"
                                          "<httpserver>false</httpserver>\n</config>\n");
        // Must run before Console, WaitFor, Output or Quit, which all dereference m_pProcess.
        m_pProcess = std::make_unique<CServerProcess>((m_Dir.Path() / "server").string(), m_Dir.Path(),
                                                      std::vector<std::string>{"-port", "0"});
        // A zero from WaitForListeningPort counts as a failed start, so callers can ASSERT on it
        // and print the output collected so far.
        return m_pProcess->WaitForListeningPort() != 0;
    }
    // The trailing newline ends the line the server reads as one console command.
    void Console(const std::string& strLine) { m_pProcess->Send(strLine + "\n"); }
    bool WaitFor(const std::string& strText) { return m_pProcess->WaitFor(strText); }
    const std::string& Output() { return m_pProcess->Output(); }
    /// Quits and waits for the exit; the exit status.
    int Quit()
    {
        Console("quit");
        // Tests compare this exit status with zero to show a clean shutdown.
        return m_pProcess->WaitForExit();
    }

    // Declared before m_pProcess, and members are destroyed in reverse order, so the process
    // object goes away before the folder it runs in.
    CTempDirectory m_Dir;
    std::unique_ptr<CServerProcess> m_pProcess;
};

// Returns npos when the text is absent, and npos is the largest size_t, so callers must rule it
// out before comparing positions with EXPECT_LT.
size_t PositionOf(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart);
}

} // namespace

TEST(ModuleEndToEnd, ModulesThatCannotLoadOrRegisterAreReportedAndTheServerStartsWithoutThem)
{
    CModuleServer Server;
    // A module that gave up after registering stays mapped, so what it registered can still be called.
    Server.AddResource("check", "print('abitest is ' .. type(abitest)) print('late.add = ' .. late.add(1, 2))");
    // Five entries, each failing a different way: a file that is not there, a module element
    // without src, a library lacking RegisterModule, one asking for module API 2 while the server
    // speaks 1.1, and one that gives up after registering. Start must still succeed.
    ASSERT_TRUE(Server.Start("<module src=\"modules/missing\"/><module/><module src=\"modules/noentry\"/>"
                             "<module src=\"modules/abitest_v2\"/><module src=\"modules/abitest_late\"/>",
                             "<resource src=\"check\"/>"))
        << Server.Output();
    struct SCase
    {
        const char* m_szLine;
    };
    // The lines follow the modules in server.xml order, and each failure is followed by its
    // generic "Error loading module" line. The count reads 0/5 because even abitest_late, whose
    // function stays callable, counts as failed.
    const SCase Cases[] = {
        {"Module missing failed to load!"},
        {"Error loading module modules/missing!"},
        {"Error loading module: attribute src not defined!"},
        {"'RegisterModule' undefined in module noentry!"},
        {"Error loading module modules/noentry!"},
        {"Module abitest_v2 failed to register: abitest needs module API 2, the server speaks 1.1"},
        {"Error loading module modules/abitest_v2!"},
        {"Module abitest_late failed to register: abitest gave up after registering"},
        {"Error loading module modules/abitest_late!"},
        {"0/5 Modules loaded, 5 failed"},
        {"abitest is nil"},
        {"late.add = 3"},
    };
    for (const SCase& Case : Cases)
        EXPECT_TRUE(Server.WaitFor(Case.m_szLine)) << Case.m_szLine << "\n" << Server.Output();
    // A zero exit shows that failed modules do not keep the server from running and stopping
    // normally.
    EXPECT_EQ(Server.Quit(), 0);
}

// Each check prints "abi <name> = <value>". For calls expected to fail, select(2, pcall(...))
// keeps only the error message, so "add error" prints the text raised for the string argument. The
// last line drops the Lua references to the five counters c, copy, labelled, from and to, which
// the destructor lines after "stop abi" account for.
const char g_szAbiScript[] = R"(
local function show(name, value) print("abi " .. name .. " = " .. tostring(value)) end
show("add", abitest.add(2, 3))
show("add float", abitest.add(2.9, 1))
show("add error", select(2, pcall(abitest.add, "2", 1)))
show("twice", abitest.twice())
show("describe", abitest.describe({1, 2}))
show("echo", abitest.echo("hello"))
show("sum", abitest.sum({1, 2, 3.5}))
local squares = abitest.squares(4)
show("squares", #squares .. ":" .. squares[1] .. "," .. squares[4])
local person = abitest.person("Ann", 31)
show("person", person.name .. "/" .. person.age)
show("field", abitest.field({colour = "red"}, "colour"))
show("field missing", select(2, pcall(abitest.field, {}, "colour")))
show("call", abitest.call(function(a, b) return a * b end, 6, 7))
show("call error", select(2, pcall(abitest.call, function() error("inner") end)))
local addTen = abitest.makeAdder(10)
show("adder", addTen(5))
local v = abitest.scale(Vec3(1, 2, 3), 2)
show("scale", v.x .. "," .. v.y .. "," .. v.z)
show("version", abitest.version)
show("answer", ABITEST_ANSWER)
show("mask", ABITEST_MASK)
show("probe", abitest.probe())
local c = abitest.Counter(5)
show("increment", c:increment())
c.value = 41
show("value", c.value)
show("tostring", tostring(c))
local copy = reflection.clone(c)
copy:increment()
show("clone", tostring(copy) .. " " .. tostring(c))
local labelled = abitest.LabelledCounter(1)
show("labelled", tostring(labelled:isLabelled()) .. " " .. tostring(c:isLabelled()))
show("no this", select(2, pcall(abitest.Counter.increment, {})))
show("wrong this", select(2, pcall(abitest.Counter.increment, Vec3(1, 2, 3))))
local file = createFile("scratch.bin")
show("stream", abitest.passStream(file) == file)
file:close()
show("stream error", select(2, pcall(abitest.passStream, 5)))
show("checks", abitest.checks(true, 4000000000, 1 << 40, 7, 0.5, Vec2(1, 2), Matrix4x4(), c, c, nil))
show("checks error", select(2, pcall(abitest.checks, 1)))
show("vector4", select(2, pcall(abitest.vector4, 1)))
for _, kind in ipairs({"null", "boolean", "string", "uint32", "int64", "uint64", "single", "vector2d", "matrix"}) do
    local value = abitest.returns(kind)
    show("returns " .. kind, abitest.describe(value) .. " " .. (kind == "string" and #value or tostring(value)))
end
show("returns vector4d", select(2, pcall(abitest.returns, "vector4d")))
local from, to = abitest.Counter(3), abitest.Counter(9)
reflection.move(from, to)
show("move", from.value .. " " .. to.value)
c, copy, labelled, from, to = nil, nil, nil, nil, nil
)";

TEST(ModuleEndToEnd, ALuaResourceReachesEveryInterfaceOfTheTestModule)
{
    CModuleServer Server;
    Server.AddResource("abi", g_szAbiScript);
    ASSERT_TRUE(
        Server.Start("<module src=\"modules/abitest\"/><module src=\"modules/sqlite\"/>", "<resource src=\"abi\"/>"))
        << Server.Output();
    // The first three lines come from the module itself while registering: asking for its
    // namespace before it is named gives -1, and naming it a second time is refused. The rest
    // follow the script's show calls in order; for example, 1 << 40 passed to checks comes back as
    // 1099511627776.
    const char* const Lines[] = {
        "abitest: namespace before naming: -1 (Module not registered)",
        "abitest: given namespace: none",
        "abitest: second name: -1 (Module already registered)",
        "Loaded module modules/abitest",
        "2/2 Modules loaded, 0 failed",
        "abi add = 5",
        "abi add float = 3",
        "abi add error = Expected integer for argument 1",
        "abi twice = 1",
        "abi describe = array",
        "abi echo = hello",
        "abi sum = 6.5",
        "abi squares = 4:1,16",
        "abi person = Ann/31",
        "abi field = red",
        "abi field missing = no field colour (-5)",
        "abi call = 42",
        "abi call error = the callback failed (-1)",
        "abi adder = 15",
        "abi scale = 2.0,4.0,6.0",
        "abi version = 1.1",
        "abi answer = -42",
        "abi mask = 4294967295",
        "abi probe = ok",
        "abi increment = 6",
        "abi value = 41",
        "abi tostring = Counter(41)",
        "abi clone = Counter(42) Counter(41)",
        "abi labelled = true false",
        "abi no this = 'this' is null",
        "abi wrong this = Counter expected for 'this'",
        "abi stream = true",
        "abi stream error = Expected Stream for argument 1",
        "abi checks = true 4000000000 1099511627776 7 0.5 1,2 1 same null",
        "abi checks error = Expected boolean for argument 1",
        "abi vector4 = Expected Vector4D for argument 1",
        "abi returns null = null nil",
        "abi returns boolean = boolean true",
        "abi returns string = string 3",
        "abi returns uint32 = integer 4000000000",
        "abi returns int64 = integer 1099511627776",
        "abi returns uint64 = integer 7",
        "abi returns single = number 0.5",
        "abi returns vector2d = Vector2D",
        "abi returns matrix = Matrix4x4",
        "abi returns vector4d = no vector4d (-7)",
        "abi move = 0 3",
    };
    for (const char* szLine : Lines)
        EXPECT_TRUE(Server.WaitFor(szLine)) << szLine << "\n" << Server.Output();
    // The probe's log line at a level beyond the last was refused, not written.
    EXPECT_EQ(Server.Output().find("never shown"), std::string::npos);

    // Stopping the resource lets its objects go, and each destructor callback runs once.
    Server.Console("stop abi");
    EXPECT_TRUE(Server.WaitFor("abitest: counter 41 destroyed")) << Server.Output();
    EXPECT_TRUE(Server.WaitFor("abitest: counter 42 destroyed")) << Server.Output();
    EXPECT_TRUE(Server.WaitFor("abitest: counter 1 destroyed")) << Server.Output();
    EXPECT_TRUE(Server.WaitFor("abitest: counter 0 destroyed")) << Server.Output();
    EXPECT_TRUE(Server.WaitFor("abitest: counter 3 destroyed")) << Server.Output();

    // At shutdown the modules unregister in load order, after the resources are gone.
    EXPECT_EQ(Server.Quit(), 0);
    const std::string& strOutput = Server.Output();
    // The exact text, including 4660, must appear when the module unregisters; only its position
    // relative to the other lines is compared.
    const size_t uiAbi = PositionOf(strOutput, "abitest: unregistered with 4660");
    const size_t uiSqlite = PositionOf(strOutput, "sqlite: unregistered");
    // These are ASSERTs, not EXPECTs, because an npos here would make the order checks below pass
    // or fail for the wrong reason.
    ASSERT_NE(uiAbi, std::string::npos) << strOutput;
    ASSERT_NE(uiSqlite, std::string::npos) << strOutput;
    // abitest is listed before sqlite in server.xml, so its unregister line must come first.
    EXPECT_LT(uiAbi, uiSqlite);
    // An absent shutdown message gives npos, which fails this check too.
    EXPECT_LT(PositionOf(strOutput, "Server shutting down..."), uiAbi);
}

// The db resource opens data/test.db, runs SQL with bound parameters and checks each refusal by
// its message through fails. The second row's name holds quotes and SQL text that are stored
// verbatim, and its true note comes back as 1. The global kept is left open while db is closed, so
// only kept.db remains for the resource stop to close.
const char g_szDatabaseScript[] = R"lua(
local function show(name, value) print("db " .. name .. " = " .. tostring(value)) end
local function fails(...) return select(2, pcall(...)) end
local db = sqlite.open("data/test.db")
show("create", db:execute("CREATE TABLE players (name TEXT, score INTEGER, ratio REAL, note BLOB)"))
show("insert", db:execute("INSERT INTO players VALUES (?, ?, ?, ?)", "Ann", 10, 0.5, nil))
show("id", db.lastInsertId)
db:execute("INSERT INTO players VALUES (?, ?, ?, ?)", "Bob'); DROP TABLE players; --", 20, 1.5, true)
local rows = db:query("SELECT name, score, ratio, note FROM players WHERE score >= ? ORDER BY score", 10)
show("rows", #rows)
show("first", rows[1].name .. "/" .. rows[1].score .. "/" .. rows[1].ratio .. "/" .. tostring(rows[1].note))
show("second", rows[2].name .. "/" .. rows[2].note)
show("types", math.type(rows[1].score) .. " " .. math.type(rows[1].ratio))
show("none", #db:query("SELECT * FROM players WHERE score > ?", 100))
show("sql error", fails(db.query, db, "SELEC nonsense"))
show("two statements", fails(db.execute, db, "DELETE FROM players; DROP TABLE players"))
show("parameter count", fails(db.query, db, "SELECT ?", 1, 2))
show("bad parameter", fails(db.query, db, "SELECT ?", print))
show("escape", fails(sqlite.open, "data/../../outside.db"))
show("absolute", fails(sqlite.open, "/tmp/outside.db"))
show("link", fails(sqlite.open, "link/outside.db"))
show("zero byte", fails(sqlite.open, "data/a\0b.db"))
show("missing folder", fails(sqlite.open, "nowhere/x.db"))
kept = sqlite.open("data/kept.db")
db:close()
show("closed", fails(db.query, db, "SELECT 1"))
)lua";

TEST(ModuleEndToEnd, TheSQLiteModuleKeepsItsDatabasesInsideTheServerFolderAndClosesThemWithTheResource)
{
    CModuleServer Server;
    // This separate temporary folder is where the "link" symlink points, and it must stay empty,
    // showing that no database was created through the link.
    CTempDirectory Outside;
    // The data folder exists, so opens under it succeed; "nowhere" is never created and produces
    // the missing-folder error.
    std::filesystem::create_directories(Server.m_Dir.Path() / "data");
    std::filesystem::create_directory_symlink(Outside.Path(), Server.m_Dir.Path() / "link");
    Server.AddResource("db", g_szDatabaseScript);
    // This resource is not listed in server.xml; it is started from the console after db stops, to
    // read what db left in test.db.
    Server.AddResource("reader", R"(
local db = sqlite.open("data/test.db")
print("reader sees " .. #db:query("SELECT * FROM players") .. " players")
)");
    ASSERT_TRUE(Server.Start("<module src=\"modules/sqlite\"/>", "<resource src=\"db\"/>")) << Server.Output();
    const char* const Lines[] = {
        "db create = 0",
        "db insert = 1",
        "db id = 1",
        "db rows = 2",
        "db first = Ann/10/0.5/nil",
        "db second = Bob'); DROP TABLE players; --/1",
        "db types = integer float",
        "db none = 0",
        "db sql error = near \"SELEC\": syntax error",
        "db two statements = Only one statement can be run at a time",
        "db parameter count = The statement takes 1 parameters, 2 given",
        "db bad parameter = Cannot store a function in parameter 1",
        "db escape = Database path leaves the server's folder",
        "db absolute = Database paths are relative to the server's folder",
        "db link = Database path leaves the server's folder",
        "db zero byte = Invalid database path",
        "db missing folder = Cannot open the database: unable to open database file",
        "db closed = The database is closed",
    };
    for (const char* szLine : Lines)
        EXPECT_TRUE(Server.WaitFor(szLine)) << szLine << "\n" << Server.Output();
    EXPECT_TRUE(std::filesystem::is_empty(Outside.Path()));

    Server.Console("stop db");
    // Only kept.db is reported closed at stop; the script already closed test.db itself, so no
    // close line for it may appear.
    EXPECT_TRUE(Server.WaitFor("sqlite: closed " + (Server.m_Dir.Path() / "data/kept.db").string())) << Server.Output();
    EXPECT_EQ(Server.Output().find("sqlite: closed " + (Server.m_Dir.Path() / "data/test.db").string()),
              std::string::npos);
    // What the first resource wrote is in the file for the next one.
    Server.Console("start reader");
    // The two rows are Ann and Bob, as db inserted them; the DROP TABLE text in Bob's name never
    // ran.
    EXPECT_TRUE(Server.WaitFor("reader sees 2 players")) << Server.Output();
    EXPECT_EQ(Server.Quit(), 0);
}
