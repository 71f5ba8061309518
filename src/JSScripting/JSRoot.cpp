// Roots registered with the binding.
#include "JSRoot.h"

#include "JSScripting/JSScripting.h"

namespace Lumen3D
{

bool CJSRoot::Set(JSObject* pObject)
{
    // After StopEngine the context is null and Detach clears the binding, so a late Set roots
    // nothing.
    if (m_pBinding == nullptr || m_pBinding->GetContext() == nullptr)
        return false;
    // Setting again only retargets the existing root, so the binding registers each root once.
    if (m_Root)
    {
        m_Root->set(pObject);
        return true;
    }
    m_Root.emplace(m_pBinding->GetContext(), pObject);
    m_pBinding->AddRoot(this);
    return true;
}

void CJSRoot::Reset()
{
    if (!m_Root)
        return;
    m_Root.reset();
    // A detached root skips RemoveRoot, because the binding empties its root list itself.
    if (m_pBinding)
        m_pBinding->RemoveRoot(this);
}

void CJSRoot::Detach()
{
    m_Root.reset();
    m_pBinding = nullptr;
}

} // namespace Lumen3D
