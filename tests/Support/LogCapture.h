// Publishes a context for the duration of a test and collects what it logs,
// so tests can check the exact messages a component writes.
#pragma once

#include "Engine/Core/Context.h"
#include "Engine/Streams/UnlimitedStream.h"

#include <string>
#include <string_view>

namespace LumenTest
{

class CLogCapture
{
public:
    CLogCapture() : m_pPrevious(Lumen3D::LGlobal.m_pContext), m_Context("")
    {
        m_pStream = Lumen3D::Strong<Lumen3D::CUnlimitedStream>::Adopt(new Lumen3D::CUnlimitedStream());
        m_Context.GetFileLog().AttachStream(m_pStream.Get(), "");
        Lumen3D::LGlobal.m_pContext = &m_Context;
    }
    ~CLogCapture() { Lumen3D::LGlobal.m_pContext = m_pPrevious; }
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    /// Everything logged so far (banner included), lines ending in CR LF.
    std::string GetText() const
    {
        return std::string(reinterpret_cast<const char*>(m_pStream->GetData()), m_pStream->GetSize());
    }
    bool Contains(std::string_view Text) const { return GetText().find(Text) != std::string::npos; }
    /// The offset of a text in the log, or npos; for checking the order of messages.
    size_t Find(std::string_view Text) const { return GetText().find(Text); }

    Lumen3D::Context& GetContext() { return m_Context; }

private:
    Lumen3D::Context* m_pPrevious;
    Lumen3D::Context m_Context;
    Lumen3D::Strong<Lumen3D::CUnlimitedStream> m_pStream;
};

} // namespace LumenTest
