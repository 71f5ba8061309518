// CCommandHandlers: the command dispatcher. Names are matched without regard to
// letter case (keyed by the CRC-32 of the lower-cased name); each name has one handler.
#pragma once

#include "Scripting/CommandHandler.h"

#include <memory>
#include <unordered_map>

namespace Lumen3D
{

class Logger;

class CCommandHandlers
{
public:
    CCommandHandlers();
    ~CCommandHandlers();

    /// Enters a handler under a name and takes ownership; false (handler deleted) when the name is taken.
    bool AddCommandHandler(CCommandHandler* pHandler, const char* szName);
    /// The handler of a name, or null.
    CCommandHandler* FindHandler(const char* szName) const;
    /// Deletes the handler of a name; false when there is none.
    bool RemoveCommandHandler(const char* szName);
    /// Deletes every handler a resource added.
    void RemoveHandlers(CResource* pResource);

    /// Runs the handler of a name if its restriction allows; true when one ran.
    bool Trigger(const char* szName, const char* szParameters, CNetMachine* pCaller, bool bPermission);
    /// Splits "name parameters" and triggers it, falling back to the unhandled-command handler.
    bool ConsoleCommandOnly(const char* szLine, CNetMachine* pCaller, bool bPermission);
    /// "/name parameters" runs a command; text without the slash is chat ("say").
    bool ConsoleCommand(const char* szText, CNetMachine* pCaller, bool bPermission);

    /// The handler for names nobody registered (owned).
    void SetUnhandledCommandHandler(CCommandHandler* pHandler);

    /// Where native handlers write their answers; the default logs to the console.
    Logger* GetLogger() const { return m_pLogger; }
    /// Redirects answers (for example to a remote console client); null restores the default.
    void SetLogger(Logger* pLogger);

    /// Script handlers receive the caller as an extra argument when set.
    bool m_bPassCaller = false;

private:
    bool RunUnhandled(const char* szName, const char* szParameters, CNetMachine* pCaller, bool bPermission);

    std::unordered_map<uint32_t, std::unique_ptr<CCommandHandler>> m_Handlers;
    std::unique_ptr<CCommandHandler> m_pUnhandled;
    std::unique_ptr<Logger> m_pDefaultLogger;
    Logger* m_pLogger;
};

} // namespace Lumen3D
