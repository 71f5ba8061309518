// CArgumentJSValue: the script value (tag 14) that carries an engine object
// native code has no kind for (a plain object, say), so it can travel through
// native code and come back to scripts as the same object.
#pragma once

#include "Engine/Script/Argument.h"
#include "JSRoot.h"

namespace Lumen3D
{

class CArgumentJSValue final : public CArgument
{
public:
    /// Roots the object.
    CArgumentJSValue(CJSScripting* pBinding, JSObject* pObject);

    /// A second value rooting the same object.
    CArgument* Clone() const override;
    /// The object, or null once the binding is gone.
    JSObject* GetObject() const { return m_Root.Get(); }

private:
    CJSRoot m_Root;
};

} // namespace Lumen3D
