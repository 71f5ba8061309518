// The module side of the module call benchmark: add(a, b) across the module boundary.
#include "Lumen3DModule.h"

using namespace Lumen3D::Interfaces;

LUMEN3D_MODULE_NAME("benchmodule")

namespace
{

bool FunctionAdd(INativeState* pState, int32_t, void*)
{
    int32_t a = 0, b = 0;
    if (pState->CheckInt32(0, &a) != RESULT_OK || pState->CheckInt32(1, &b) != RESULT_OK)
        return false;
    return pState->ReturnInt32(a + b) == RESULT_OK;
}

} // namespace

LUMEN3D_MODULE_EXPORT void* RegisterModule(IReflectedNamespace* pNamespace, IModuleInterface* pModule)
{
    if (pNamespace == nullptr || pNamespace->RegisterFunction("add", "ii", FunctionAdd, nullptr) != RESULT_OK)
        pModule->SetError("benchmodule cannot register add");
    return nullptr;
}
