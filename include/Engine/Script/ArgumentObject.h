// The script values that refer to objects: a plain object (no wire form), a
// networked element (its 32-bit id on the wire), and a callable function (no
// payload). Each holds a strong reference, so a value keeps its object alive.
#pragma once

#include "Engine/Objects/BaseObject.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Script/Argument.h"
#include "Engine/Script/NetObjectResolver.h"

namespace Lumen3D
{

class CArgumentArray;
class CReturnValue;

/// A callable script function; each language binding and the plug-in layer provide one.
class CFunction : public CBaseObject
{
public:
    /// Calls the function; its results (when asked for) are appended to pResults.
    virtual bool Call(const CArgumentArray& Arguments, CReturnValue* pResults) = 0;
};

/// A strong reference to a base object. It has no encoding: reading, writing and sizing fail.
class CArgumentObject : public CArgument
{
public:
    explicit CArgumentObject(CBaseObject* pObject = nullptr) : CArgument(ARGUMENT_OBJECT), m_pObject(pObject) {}

    bool Read(Stream* pStream) override;
    bool GetSize(size_t& uiSize) const override;
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;

    CBaseObject* GetObject() const { return m_pObject.Get(); }

    Strong<CBaseObject> m_pObject;

protected:
    CArgumentObject(uint8_t ucType, CBaseObject* pObject) : CArgument(ucType), m_pObject(pObject) {}
};

/// A networked element named by its id, resolved through the resolver when read.
class CArgumentNetObject final : public CArgumentObject
{
public:
    CArgumentNetObject(int32_t iNetworkId = INVALID_NETWORK_ID, INetObjectResolver* pResolver = nullptr,
                       CBaseObject* pObject = nullptr);

    /// Stores the id and looks it up; a negative or unknown id, or no resolver, leaves no object.
    bool Read(Stream* pStream) override;
    bool GetSize(size_t& uiSize) const override
    {
        uiSize = 4;
        return true;
    }
    /// The referenced element's current id, or the stored id when there is no element.
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;

    int32_t m_iNetworkId;
};

/// A callable; no payload on the wire, so a decoded function has no target.
class CArgumentFunction final : public CArgument
{
public:
    explicit CArgumentFunction(CFunction* pFunction = nullptr) : CArgument(ARGUMENT_FUNCTION), m_pFunction(pFunction)
    {
    }

    bool Read(Stream* pStream) override;
    CArgument* Clone() const override;

    CFunction* GetFunction() const { return m_pFunction.Get(); }

    Strong<CFunction> m_pFunction;
};

} // namespace Lumen3D
