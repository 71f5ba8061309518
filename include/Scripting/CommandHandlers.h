// CCommandHandlers: the command dispatcher. Names are matched without regard to
// letter case (keyed by the CRC-32 of the lower-cased name); each name has one handler.
// The handlers sit in a CHandlerTable, so a command may add, remove or run commands, its
// own included, and stop its resource while it runs.
#pragma once

#include "Engine/Objects/HandlerTable.h"
#include "Engine/Objects/Strong.h"
#include "Scripting/CommandHandler.h"

#include <cstddef>
#include <memory>

namespace Lumen3D
{

class Logger;

class CCommandHandlers
{
public:
    CCommandHandlers();
    ~CCommandHandlers();

    /// Enters a handler under a name, owned by its m_pResource; false (reference dropped) when the name is taken.
    /// The description is the line "help" shows for it.
    bool AddCommandHandler(Strong<CCommandHandler> pHandler, const char* szName, const char* szDescription = nullptr);
    /// Handlers are handed over as owning references (Strong<T>::Adopt(new ...)), never raw.
    bool AddCommandHandler(CCommandHandler* pHandler, const char* szName) = delete;
    /// The handler of a name, or null.
    CCommandHandler* FindHandler(const char* szName) const;
    /// Calls fn(handler) for every registered command, in key order; fn must not change the commands.
    template <typename F> void ForEachHandler(F&& fn) const
    {
        m_Handlers.ForEachList([&fn](uint32_t, const auto& List) { fn(*List.GetFirst()); });
    }
    /// Removes the handler of a name (a running one finishes its run); false when there is none.
    bool RemoveCommandHandler(const char* szName);
    /// Removes every handler a resource added.
    void RemoveHandlers(CResource* pResource);

    /// Runs the handler of a name if its restriction allows; true when one ran.
    bool Trigger(const char* szName, const char* szParameters, CNetMachine* pCaller, bool bPermission);
    /// Splits "name parameters" and triggers it, falling back to the unhandled-command handler.
    bool ConsoleCommandOnly(const char* szLine, CNetMachine* pCaller, bool bPermission);
    /// "/name parameters" runs a command; text without the slash is chat ("say").
    bool ConsoleCommand(const char* szText, CNetMachine* pCaller, bool bPermission);

    /// The handler for names nobody registered; null removes it.
    void SetUnhandledCommandHandler(Strong<CCommandHandler> pHandler);
    void SetUnhandledCommandHandler(std::nullptr_t) { SetUnhandledCommandHandler(Strong<CCommandHandler>()); }
    void SetUnhandledCommandHandler(CCommandHandler* pHandler) = delete;

    /// Where native handlers write their answers; the default logs to the console.
    Logger* GetLogger() const { return m_pLogger; }
    /// Redirects answers (for example to a remote console client); null restores the default.
    void SetLogger(Logger* pLogger);

    /// Adds "help": every command with its description, or one command's description.
    void AddHelpCommand();

    /// Script handlers receive the caller as an extra argument when set.
    bool m_bPassCaller = false;

private:
    bool RunUnhandled(const char* szName, const char* szParameters, CNetMachine* pCaller, bool bPermission);

    CHandlerTable<uint32_t, CCommandHandler, CResource> m_Handlers;
    Strong<CCommandHandler> m_pUnhandled;
    std::unique_ptr<Logger> m_pDefaultLogger;
    Logger* m_pLogger;
};

} // namespace Lumen3D
