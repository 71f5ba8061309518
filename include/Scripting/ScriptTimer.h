// CScriptTimer: one script timer (class "Timer"): a function called with copies of the
// arguments it was set with, after an interval, a number of times or without end.
#pragma once

#include "Engine/Objects/BaseObject.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentObject.h"

#include <cstdint>

namespace Lumen3D
{

class CResource;
class CTimerHandlers;

class CScriptTimer final : public CBaseObject
{
public:
    CScriptTimer(CTimerHandlers* pOwner, CResource* pResource, CFunction* pFunction, double dInterval,
                 int32_t iCallCount)
        : m_pOwner(pOwner), m_pResource(pResource), m_dInterval(dInterval), m_iCallCount(iCallCount),
          m_pFunction(pFunction)
    {
    }

    CTimerHandlers* m_pOwner;
    CResource* m_pResource;
    /// True while the timer is in the table.
    bool m_bRegistered = false;
    double m_dInterval;
    /// Time gathered since the timer last fired, in seconds.
    double m_dElapsed = 0.0;
    /// Calls left; 0 = without end.
    int32_t m_iCallCount;
    CArgumentArray m_Arguments;
    Strong<CFunction> m_pFunction;
};

} // namespace Lumen3D
