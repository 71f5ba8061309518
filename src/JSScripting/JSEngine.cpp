// Process-wide engine start. The engine must also be shut down before the
// process exits: its own static destructors fail on a lock it still holds
// otherwise.
#include "JSEngine.h"

#include "Engine/Core/Context.h"

#include <cstdlib>
#include <mutex>

namespace Lumen3D
{

namespace
{

void ShutDownEngine()
{
    JS_ShutDown();
}

} // namespace

bool InitialiseJSEngine()
{
    static std::once_flag s_Once;
    static const char* s_szFailure = nullptr;
    std::call_once(s_Once,
                   []
                   {
                       s_szFailure = JS_InitWithFailureDiagnostic();
                       if (s_szFailure == nullptr)
                           atexit(ShutDownEngine);
                   });
    if (s_szFailure)
    {
        if (Context* pContext = GetContext())
            pContext->LogError("%s", s_szFailure);
        return false;
    }
    return true;
}

} // namespace Lumen3D
