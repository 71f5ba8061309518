/*
 * Fuzz target: definition headers. The whole input is one header text handed
 * to CDefineHandlers::Process, which lexes and parses it; whatever it accepts
 * before an error must be findable by name afterwards.
 */
#include "Engine/Data/DefineHandlers.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

namespace Lumen3D::Fuzz
{

void FuzzDefineHeader(const uint8_t* pData, size_t uiSize)
{
    Strong<Stream> pInput = InputStream(pData, uiSize);
    CDefineHandlers Handlers;
    Handlers.Process(pInput.Get(), "fuzz.h");
    for (const CDefineHandlers::Definition& Definition : Handlers.GetDefinitions())
        FUZZ_CHECK(Handlers.Find(Definition.m_strName) != nullptr);
}

} // namespace Lumen3D::Fuzz

LUMEN_FUZZ_ENTRY(FuzzDefineHeader)
