// The host the JavaScript binding tests run scripts in: the shared test API (see
// Support/ScriptTestHost.h) published into a JavaScript binding.
#pragma once

#include "JSScripting/JSScripting.h"
#include "Support/ScriptTestHost.h"

namespace LumenTest
{

class CJSTestHost : public TScriptTestHost<Lumen3D::CJSScripting>
{
public:
    CJSTestHost() : TScriptTestHost("test.js") { Open(); }
};

/// Base of the test suites: a fresh host per test.
class JSTest : public testing::Test
{
protected:
    CJSTestHost m_Host;
};

} // namespace LumenTest
