// The host the Squirrel binding tests run scripts in: the shared test API (see
// Support/ScriptTestHost.h) published into a Squirrel binding, with beside it
// test.stop (the environment destroys itself, as a resource that stops itself
// does), a clone function for test.Thing, and script constants.
#pragma once

#include "Engine/Data/DefineHandlers.h"
#include "SquirrelScripting/SquirrelScriptEnvironment.h"
#include "SquirrelScripting/SquirrelScripting.h"
#include "Support/ScriptTestHost.h"

namespace LumenTest
{

class CSqTestHost : public TScriptTestHost<Lumen3D::CSqScripting>
{
public:
    CSqTestHost() : TScriptTestHost("test.nut")
    {
        m_pTest->RegisterFunction("stop", "", FunctionStop, this);
        m_pThingClass->RegisterClone(FunctionCloneThing, this);
        m_Defines.Define("TEST_UNSIGNED", uint32_t(0x80000001u));
        m_Defines.Define("TEST_SIGNED", int32_t(-1));
        m_Scripting.m_pDefineHandlers = &m_Defines;
        Open();
    }
    // The binding goes before the constants it was given.
    ~CSqTestHost() { Close(); }

    Lumen3D::CDefineHandlers m_Defines;

private:
    static CSqTestHost* Host(void* pUserData) { return static_cast<CSqTestHost*>(pUserData); }

    // stop (): destroys the host's environment, as a resource that stops itself does.
    static bool FunctionStop(Lumen3D::CNativeState*, int, void* pUserData)
    {
        Host(pUserData)->m_pEnvironment->Destroy();
        return true;
    }
    static bool FunctionCloneThing(Lumen3D::CNativeState* pState, int, void* pUserData)
    {
        CThing* pThing = This(pState, Host(pUserData)->m_pThingClass);
        if (pThing == nullptr)
            return false;
        return ReturnThing(pState, pThing->GetReflectedClass(), (pThing->m_strName + " copy").c_str());
    }
};

/// Base of the test suites: a fresh host per test.
class SquirrelTest : public testing::Test
{
protected:
    CSqTestHost m_Host;
};

} // namespace LumenTest
