// CProbe: a reference-counted handler for the handler list and table tests that records
// its calls and its destruction and runs what a test gives it.
#pragma once

#include "Engine/Objects/RefCounted.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace LumenTest
{

using tStrings = std::vector<std::string>;

struct COwner
{
};

/// A handler that records its calls and destruction and runs what a test gives it.
class CProbe : public Lumen3D::CRefCounted
{
public:
    CProbe(std::string strName, std::vector<std::string>* pCalls, std::vector<std::string>* pDestroyed)
        : m_strName(std::move(strName)), m_pCalls(pCalls), m_pDestroyed(pDestroyed)
    {
    }
    ~CProbe() override { m_pDestroyed->push_back(m_strName); }

    void Call()
    {
        m_pCalls->push_back(m_strName);
        if (m_fnOnCall)
            m_fnOnCall();
        // Reads the handler after its own code ran: a freed handler trips AddressSanitizer here.
        m_pCalls->push_back("/" + m_strName);
    }

    std::string m_strName;
    std::function<void()> m_fnOnCall;

private:
    std::vector<std::string>* m_pCalls;
    std::vector<std::string>* m_pDestroyed;
};

} // namespace LumenTest
