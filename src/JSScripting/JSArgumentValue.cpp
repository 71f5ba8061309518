// Engine objects as script values.
#include "JSArgumentValue.h"

namespace Lumen3D
{

// m_Root is bound to pBinding before Set roots the object, which then stays alive for as long as
// this value exists.
CArgumentJSValue::CArgumentJSValue(CJSScripting* pBinding, JSObject* pObject)
    : CArgument(ARGUMENT_JSVALUE), m_Root(pBinding)
{
    m_Root.Set(pObject);
}

CArgument* CArgumentJSValue::Clone() const
{
    // The clone gets its own root on the same object under the same binding.
    return WithResolver(new CArgumentJSValue(m_Root.GetBinding(), m_Root.Get()));
}

} // namespace Lumen3D
