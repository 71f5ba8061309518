// The game's settings of one client, changed by a Lua resource in the server
// built in this process: the camera's interior and the trainers switch reach
// that client alone, a value that does not fit is refused, and a client starts
// with the trainers switch the console variable "trainers" gives when it joins.
#include "Scripting/CommandHandlers.h"
#include "Server/GamePackets.h"
#include "WorldFixture.h"

#include <string>
#include <vector>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

using tBytes = std::vector<uint8_t>;

/// The bodies of the received packets of an id, taken from the client's queue.
std::vector<tBytes> BodiesOf(CGameClient& Client, uint32_t uiId)
{
    std::vector<tBytes> Bodies;
    tReceivedPacket Received;
    while (Client.m_Net.WaitForPacket(uiId, 0, &Received))
        Bodies.push_back(Received.m_Body);
    return Bodies;
}

// Commands take "<client name> <value>"; "read" only prints.
const char* const SETTINGS_SCRIPT = R"lua(
local function find(name)
    for i, c in ipairs(getClients()) do
        if c.name == name then return c end
    end
end
addCommandHandler("camera", function(command, parameters, caller)
    local name, value = parameters:match("(%S+) (%S+)")
    local c = find(name)
    local ok, err = pcall(function() c.cameraInterior = tonumber(value) end)
    print("camera " .. name .. " " .. tostring(ok) .. " " .. c.cameraInterior .. (ok and "" or " " .. tostring(err)))
end)
addCommandHandler("trainers", function(command, parameters, caller)
    local name, value = parameters:match("(%S+) (%S+)")
    local c = find(name)
    if value ~= "read" then c.trainers = value == "true" end
    print("trainers " .. name .. " " .. tostring(c.trainers))
end)
addCommandHandler("cvar", function(command, parameters, caller)
    server.setCVar("trainers", parameters)
end)
)lua";

class GameClientPropertiesEndToEnd : public CWorldFixture
{
protected:
    std::string ExtraKeys() const override { return "<resources><resource src=\"settings\"/></resources>"; }
    void WriteFiles(const CTempDirectory& Dir) const override
    {
        Dir.WriteFile("resources/settings/meta.xml",
                      "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
        Dir.WriteFile("resources/settings/main.lua", SETTINGS_SCRIPT);
    }

    /// Runs a console command; whether the log then holds the text.
    bool Run(const std::string& strLine, const std::string& strExpected)
    {
        CLockGuard Lock(m_pServer->GetMainLock());
        m_pServer->GetCommandHandlers().ConsoleCommandOnly(strLine.c_str(), nullptr, true);
        return m_Log.Contains(strExpected);
    }
};

} // namespace

TEST_F(GameClientPropertiesEndToEnd, TheCameraInteriorAndTrainersReachThatClientAloneAndOnlyWhenTheyFit)
{
    EXPECT_TRUE(Run("trainers Near read", "trainers Near true")) << "no console variable: allowed";
    EXPECT_TRUE(Run("camera Near 7", "camera Near true 7"));
    EXPECT_TRUE(Run("camera Near 256", "camera Near false 7 "));
    EXPECT_TRUE(m_Log.Contains("Expected integer 0 to 255 for argument 1"));
    EXPECT_TRUE(Run("camera Near -1", "camera Near false 7 "));
    EXPECT_TRUE(Run("camera Near 0", "camera Near true 0"));
    EXPECT_TRUE(Run("trainers Near false", "trainers Near false"));
    EXPECT_TRUE(Run("trainers Near false", "trainers Near false"));
    EXPECT_TRUE(Run("trainers Near true", "trainers Near true"));
    // Each change went to that client only, and setting what is already there sent nothing.
    ASSERT_NO_FATAL_FAILURE(Flush({&m_Near, &m_Elsewhere}));
    EXPECT_EQ(BodiesOf(m_Near, PACKET_CAMERA_INTERIOR), (std::vector<tBytes>{{7}, {0}}));
    EXPECT_EQ(BodiesOf(m_Near, PACKET_TRAINERS), (std::vector<tBytes>{{0}, {1}}));
    EXPECT_TRUE(BodiesOf(m_Elsewhere, PACKET_CAMERA_INTERIOR).empty());
    EXPECT_TRUE(BodiesOf(m_Elsewhere, PACKET_TRAINERS).empty());
}

TEST_F(GameClientPropertiesEndToEnd, AClientStartsWithTheTrainersTheConsoleVariableGivesWhenItJoins)
{
    const struct
    {
        const char* m_szValue;
        const char* m_szExpected;
    } CASES[] = {{"0", "false"}, {"12", "true"}, {"x", "false"}, {"-1", "true"}};
    int iJoined = 0;
    for (const auto& Case : CASES)
    {
        SCOPED_TRACE(Case.m_szValue);
        ASSERT_TRUE(Run(std::string("cvar ") + Case.m_szValue, ""));
        const std::string strName = "Late" + std::to_string(++iJoined);
        CGameClient Late;
        tConnectFields Fields;
        Fields.m_strName = strName;
        ASSERT_TRUE(Late.Join(m_pHost->GetPort(), Fields));
        EXPECT_TRUE(Run("trainers " + strName + " read", "trainers " + strName + " " + Case.m_szExpected));
    }
    EXPECT_TRUE(Run("trainers Near read", "trainers Near true")) << "clients already there keep theirs";
}
