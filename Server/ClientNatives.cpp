// The script class "Client" (a client record: identity, rights, data, and the
// connection) and the root functions that find clients.
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/Scripting.h"
#include "Network/DisconnectReason.h"
#include "Server/BaseServer.h"
#include "Server/DataNatives.h"
#include "Server/ServerNatives.h"

#include <string_view>

namespace Lumen3D
{

namespace
{

// Every function here gets as user data the CBaseServer that RegisterClientFunctions passed in
// when it registered them.
CBaseServer* Server(void* pUserData)
{
    return static_cast<CBaseServer*>(pUserData);
}

/// `this` as a client record; null after reporting the error.
CNetMachine* ThisClient(CNativeState* pState, void* pUserData)
{
    // The class checked against is the one RegisterClientFunctions stores with SetClientClass, so
    // `this` is accepted only once that registration has finished.
    return pState->GetThisAs<CNetMachine>(Server(pUserData)->GetClientClass(), "Client");
}

bool IsServerSide(const CNetMachine* pClient)
{
    // A record with no manager counts as not server side. The members that read the address, read
    // the ping, change the player or disconnect refuse to run on it.
    return pClient->GetManager() && pClient->GetManager()->IsServer();
}

bool FunctionClientGetIndex(CNativeState* pState, int, void* pUserData)
{
    CNetMachine* pClient = ThisClient(pState, pUserData);
    if (pClient == nullptr)
        return false;
    pState->m_RVal.AddNumber(pClient->m_iIndex);
    return true;
}

bool FunctionClientGetName(CNativeState* pState, int, void* pUserData)
{
    CNetMachine* pClient = ThisClient(pState, pUserData);
    if (pClient == nullptr)
        return false;
    // The name is passed with its length, so the string handed back keeps the record's full size.
    pState->m_RVal.AddString(pClient->m_strName.data(), pClient->m_strName.size());
    return true;
}

bool FunctionClientGetGame(CNativeState* pState, int, void* pUserData)
{
    CNetMachine* pClient = ThisClient(pState, pUserData);
    if (pClient == nullptr)
        return false;
    pState->m_RVal.AddNumber(pClient->m_iGame);
    return true;
}

bool FunctionClientGetPlayer(CNativeState* pState, int, void* pUserData)
{
    CNetMachine* pClient = ThisClient(pState, pUserData);
    if (pClient == nullptr)
        return false;
    pState->m_RVal.AddObject(pClient->GetPlayer());
    return true;
}

// Any element (or null) may become the client's player; everyone is told.
bool FunctionClientSetPlayer(CNativeState* pState, int, void* pUserData)
{
    CNetMachine* pClient = ThisClient(pState, pUserData);
    if (pClient == nullptr)
        return false;
    // An explicit null argument leaves this null and clears the player. A missing argument still
    // goes to CheckReferenceable, as any non-null one does.
    CNetObject* pPlayer = nullptr;
    const CArgument* pValue = pState->GetArgument(0);
    if (pValue == nullptr || !pValue->IsNull())
    {
        pPlayer = dynamic_cast<CNetObject*>(pState->CheckReferenceable(0));
        // A referenceable object that is not a CNetObject is refused here; the argument number in
        // the message is 1-based.
        if (pPlayer == nullptr)
            return pState->Error("Expected %s for argument %d", "Element", 1);
    }
    // This is checked after the argument, so a bad argument is reported before the side error.
    if (!IsServerSide(pClient))
        return pState->Error("Must be used serverside");
    pClient->SetPlayer(pPlayer);
    return true;
}

bool FunctionClientGetAdministrator(CNativeState* pState, int, void* pUserData)
{
    CNetMachine* pClient = ThisClient(pState, pUserData);
    if (pClient == nullptr)
        return false;
    pState->m_RVal.AddBoolean(pClient->m_bAdministrator);
    return true;
}

// Everyone learns of a change of rights; setting the same value again sends nothing.
bool FunctionClientSetAdministrator(CNativeState* pState, int, void* pUserData)
{
    CNetMachine* pClient = ThisClient(pState, pUserData);
    bool bAdministrator;
    if (pClient == nullptr || !pState->CheckBoolean(0, bAdministrator))
        return false;
    // The comparison keeps SendUpdate from going out when a script writes back the value the
    // record already has.
    if (pClient->m_bAdministrator != bAdministrator)
    {
        pClient->m_bAdministrator = bAdministrator;
        pClient->SendUpdate();
    }
    return true;
}

bool FunctionClientGetConsole(CNativeState* pState, int, void* pUserData)
{
    CNetMachine* pClient = ThisClient(pState, pUserData);
    if (pClient == nullptr)
        return false;
    pState->m_RVal.AddBoolean(pClient->m_bConsole);
    return true;
}

bool FunctionClientGetIP(CNativeState* pState, int, void* pUserData)
{
    CNetMachine* pClient = ThisClient(pState, pUserData);
    if (pClient == nullptr)
        return false;
    if (!IsServerSide(pClient))
        return pState->Error("Must be used serverside");
    // An address that cannot be formatted gives an empty string, not a script error.
    char szAddress[128];
    if (!pClient->m_Address.ToString(szAddress, sizeof(szAddress)))
        szAddress[0] = '\0';
    pState->m_RVal.AddString(szAddress);
    return true;
}

// The last round trip in milliseconds: 0 for the console, -1 when not measured.
bool FunctionClientGetPing(CNativeState* pState, int, void* pUserData)
{
    CNetMachine* pClient = ThisClient(pState, pUserData);
    if (pClient == nullptr)
        return false;
    if (!IsServerSide(pClient))
        return pState->Error("Must be used serverside");
    // -1 stays as the answer when there is no net server or the record has no peer. The console is
    // given 0 before either is looked at.
    int32_t iPing = -1;
    if (pClient->m_bConsole)
        iPing = 0;
    else if (INetServer* pNet = Server(pUserData)->GetNetServer(); pNet && pClient->m_pPeer)
    {
        uint32_t uiPing = pNet->GetLastPing(pClient->m_pPeer);
        // The net layer's unknown marker is turned into -1; any other value is passed on as
        // milliseconds.
        iPing = uiPing == NET_PING_UNKNOWN ? -1 : static_cast<int32_t>(uiPing);
    }
    pState->m_RVal.AddNumber(iPing);
    return true;
}

// despawnPlayer: the player element goes from every client; nothing when there is none.
bool FunctionClientDespawnPlayer(CNativeState* pState, int, void* pUserData)
{
    CNetMachine* pClient = ThisClient(pState, pUserData);
    if (pClient == nullptr)
        return false;
    // The player is held in a Strong reference for the rest of the call, so the pointer handed to
    // DestroyObject and the clearing that follows both refer to the same element.
    Strong<CNetObject> pPlayer = pClient->GetPlayer();
    if (!pPlayer)
        return true;
    // Without an object manager nothing is destroyed, yet the player is still cleared below.
    if (CNetObjectMgr* pObjects = Server(pUserData)->GetObjectMgr())
        pObjects->DestroyObject(pPlayer.Get(), true, false);
    pClient->SetPlayer(nullptr);
    return true;
}

// disconnect (reason?): kicked unless the script names another reason.
bool FunctionClientDisconnect(CNativeState* pState, int, void* pUserData)
{
    CNetMachine* pClient = ThisClient(pState, pUserData);
    if (pClient == nullptr)
        return false;
    uint32_t uiReason = DISCONNECT_KICKED;
    // With no argument the reason stays DISCONNECT_KICKED. An argument that is not a number fails
    // before the side and console checks.
    if (pState->GetArgumentCount() > 0 && !pState->CheckNumber(0, uiReason))
        return false;
    if (!IsServerSide(pClient))
        return pState->Error("Must be used serverside");
    if (pClient->m_bConsole)
        return pState->Error("Cannot disconnect the console");
    // A non-console record without a peer is left untouched, and the call still succeeds.
    if (pClient->m_pPeer)
        Server(pUserData)->DisconnectPeer(pClient->m_pPeer, uiReason);
    return true;
}

bool FunctionGetConsole(CNativeState* pState, int, void* pUserData)
{
    // If several records are marked as console, the first one ForEach visits wins; if none is, the
    // result is null.
    CNetMachine* pConsole = nullptr;
    Server(pUserData)->GetMachines().ForEach(
        [&pConsole](CNetMachine* pMachine)
        {
            if (pConsole == nullptr && pMachine->m_bConsole)
                pConsole = pMachine;
        });
    pState->m_RVal.AddObject(pConsole);
    return true;
}

// getClients: the joined clients in index order, the console left out.
bool FunctionGetClients(CNativeState* pState, int, void* pUserData)
{
    // The fresh array is adopted without an added reference. Detach then passes that reference on
    // to the return values, so it is not released here.
    auto pClients = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    Server(pUserData)->GetMachines().ForEach(
        [&pClients](CNetMachine* pMachine)
        {
            // Records still being admitted or not yet joined are left out, as is the console.
            if (pMachine->m_bJoined && !pMachine->m_bConsole)
                pClients->AddObject(pMachine);
        });
    pState->m_RVal.Append(pClients.Detach());
    return true;
}

bool FunctionGetClient(CNativeState* pState, int, void* pUserData)
{
    int32_t iIndex;
    if (!pState->CheckNumber(0, iIndex))
        return false;
    // Only 0 to MAX_MACHINES - 1 is accepted; for example, -1 raises this error. An empty slot, an
    // unjoined record or the console gives null rather than an error.
    if (iIndex < 0 || iIndex >= CNetMachines::MAX_MACHINES)
        return pState->Error("index out of bounds");
    CNetMachine* pClient = Server(pUserData)->GetMachines().Get(iIndex);
    pState->m_RVal.AddObject(pClient && pClient->m_bJoined && !pClient->m_bConsole ? pClient : nullptr);
    return true;
}

// getClientFromPlayerElement (element): the first client, in slot order, whose player it is.
bool FunctionGetClientFromPlayerElement(CNativeState* pState, int, void* pUserData)
{
    // Any referenceable object is accepted. One that is no client's player simply gives null.
    CBaseObject* pObject = pState->CheckReferenceable(0);
    if (pObject == nullptr)
        return false;
    CNetMachine* pFound = nullptr;
    Server(pUserData)->GetMachines().ForEach(
        [&pFound, pObject](CNetMachine* pMachine)
        {
            // The match is by identity with the stored player pointer, and the first match in
            // ForEach order is kept.
            if (pFound == nullptr && pMachine->GetPlayer() == pObject)
                pFound = pMachine;
        });
    pState->m_RVal.AddObject(pFound);
    return true;
}

bool FunctionGetLocalClient(CNativeState* pState, int, void* pUserData)
{
    pState->m_RVal.AddObject(Server(pUserData)->GetMachines().GetLocalMachine());
    return true;
}

// The server never has a local player.
bool FunctionGetLocalPlayer(CNativeState* pState, int, void*)
{
    pState->m_RVal.AddNull();
    return true;
}

} // namespace

// Builds the script class "Client" with its properties and methods, then adds the client lookups
// to the root namespace. Properties given a null setter cannot be written from scripts.
ReflectedClass* RegisterClientFunctions(CScripting* pScripting, CBaseServer* pServer)
{
    ReflectedNamespace* pRoot = pScripting->GetRoot();
    ReflectedClass* pClass = pRoot->NewClass("Client", nullptr);
    pClass->AddProperty(pServer, "index", ARGUMENT_INTEGER, FunctionClientGetIndex, nullptr);
    pClass->AddProperty(pServer, "name", ARGUMENT_STRING, FunctionClientGetName, nullptr);
    pClass->AddProperty(pServer, "game", ARGUMENT_INTEGER, FunctionClientGetGame, nullptr);
    pClass->AddProperty(pServer, "player", ARGUMENT_NETOBJECT, FunctionClientGetPlayer, FunctionClientSetPlayer);
    pClass->AddProperty(pServer, "administrator", ARGUMENT_BOOLEAN, FunctionClientGetAdministrator,
                        FunctionClientSetAdministrator);
    pClass->AddProperty(pServer, "console", ARGUMENT_BOOLEAN, FunctionClientGetConsole, nullptr);
    pClass->AddProperty(pServer, "ip", ARGUMENT_STRING, FunctionClientGetIP, nullptr);
    pClass->AddProperty(pServer, "ping", ARGUMENT_INTEGER, FunctionClientGetPing, nullptr);
    pClass->RegisterFunction("despawnPlayer", "t", FunctionClientDespawnPlayer, pServer);
    pClass->RegisterFunction("disconnect", "t|i", FunctionClientDisconnect, pServer);
    // The data functions take ThisClient as their way of finding the record, so they share its
    // class check and error reporting.
    DataNatives::RegisterDataFunctions<ThisClient>(pClass, pServer);

    pRoot->RegisterFunction("getConsole", "", FunctionGetConsole, pServer);
    pRoot->RegisterFunction("getClients", "", FunctionGetClients, pServer);
    pRoot->RegisterFunction("getClient", "i", FunctionGetClient, pServer);
    pRoot->RegisterFunction("getClientFromPlayerElement", "x", FunctionGetClientFromPlayerElement, pServer);
    // localClient and localPlayer are read-only properties of the root, not functions.
    pRoot->AddProperty(pServer, "localClient", ARGUMENT_OBJECT, FunctionGetLocalClient, nullptr);
    pRoot->AddProperty(pServer, "localPlayer", ARGUMENT_OBJECT, FunctionGetLocalPlayer, nullptr);

    // The class is stored only after every member is added, and ThisClient checks `this` against
    // it. Until this line runs, no Client member can find its record.
    pServer->SetClientClass(pClass);
    return pClass;
}

} // namespace Lumen3D
