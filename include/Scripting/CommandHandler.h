// CCommandHandler: one named command, run from the console, by a client or by a script.
// Handlers are reference-counted: the dispatcher holds one reference, and each run holds
// another for its length, so a handler may remove itself (or stop its resource) while running.
#pragma once

#include "Engine/Objects/RefCounted.h"

#include <cstdint>
#include <string>

namespace Lumen3D
{

class CCommandHandlers;
class CResource;
class CNetMachine;

class CCommandHandler : public CRefCounted
{
public:
    /// Runs the command; pCaller is the client that issued it, or null.
    virtual void Execute(const char* szName, const char* szParameters, CNetMachine* pCaller) = 0;

    CCommandHandlers* m_pHandlers = nullptr;
    /// The resource that added the handler, set before it is added; null for the server's own commands.
    CResource* m_pResource = nullptr;
    uint32_t m_uiKey = 0;
    std::string m_strName;
    /// One line for "help"; empty for commands that came without one.
    std::string m_strDescription;
    /// Restricted handlers run only for callers with permission.
    bool m_bRestricted = true;
};

/// A native handler that forwards to a member function or lambda-free callback.
class CNativeCommandHandler : public CCommandHandler
{
public:
    using tCallback = void (*)(const char* szName, const char* szParameters, CNetMachine* pCaller, void* pUser);

    CNativeCommandHandler(tCallback pfnCallback, void* pUser) : m_pfnCallback(pfnCallback), m_pUser(pUser) {}

    void Execute(const char* szName, const char* szParameters, CNetMachine* pCaller) override
    {
        m_pfnCallback(szName, szParameters, pCaller, m_pUser);
    }

private:
    tCallback m_pfnCallback;
    void* m_pUser;
};

} // namespace Lumen3D
