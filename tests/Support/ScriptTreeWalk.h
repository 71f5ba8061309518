// A walk over a whole reflection tree that calls every native the way a
// binding would and checks that its argument checks agree with its type
// string. For every function, method, constructor and property it derives
// calls from the type string: too few arguments, one argument of a wrong kind
// at each position, extra arguments, a missing and a foreign `this`. A call
// that should fail must fail with the call state's standard argument error
// naming that position or an earlier one; every call must leave the state
// consistent (failed exactly when it reported an error). Crashes and
// sanitizer reports end the test on their own.
#pragma once

#include "Engine/Core/Error.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/NativeFunction.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ReflectedNamespace.h"
#include "Engine/Script/Scripting.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace LumenTest
{

/// One parameter of a type string.
struct tScriptParameter
{
    char m_cLetter;
    bool m_bOptional;
    bool m_bRepeated;
};

class CScriptTreeWalk
{
public:
    /// Makes an instance of a class for its methods; null to fall back on its constructor.
    using tMakeThis = std::function<Lumen3D::Strong<Lumen3D::CBaseObject>(const Lumen3D::ReflectedClass*)>;

    CScriptTreeWalk(Lumen3D::CScripting* pScripting, tMakeThis fnMakeThis)
        : m_pScripting(pScripting), m_fnMakeThis(std::move(fnMakeThis))
    {
    }

    /// Walks a namespace and everything below it.
    void Walk(const Lumen3D::ReflectedNamespace* pNamespace, const std::string& strPrefix = "")
    {
        for (const auto& pFunction : pNamespace->GetFunctions())
            CheckFunction(strPrefix + pFunction->GetName(), pFunction->m_Function, pFunction->m_pUserData, nullptr,
                          false);
        for (const auto& pProperty : pNamespace->GetProperties())
            CheckProperty(strPrefix + pProperty->GetName(), *pProperty, nullptr);
        for (const auto& pClass : pNamespace->GetClasses())
            WalkClass(strPrefix, pClass.get());
        for (const auto& pChild : pNamespace->GetNamespaces())
            Walk(pChild.get(), strPrefix + pChild->GetName() + ".");
    }

    /// Splits a type string into its parameters; false for a letter outside the language.
    static bool ParseTypeString(std::string_view TypeString, bool& bThis, std::vector<tScriptParameter>& Parameters)
    {
        bThis = false;
        bool bOptional = false;
        for (char c : TypeString)
        {
            if (c == 't' && Parameters.empty() && !bThis)
                bThis = true;
            else if (c == '|')
                bOptional = true;
            else if (c == '*')
            {
                if (Parameters.empty())
                    return false;
                Parameters.back().m_bRepeated = true;
            }
            else if (std::string_view("bifscxzv.").find(c) != std::string_view::npos)
                Parameters.push_back({c, bOptional, false});
            else
                return false;
        }
        return true;
    }

    /// Faults found, one line each: the function's path, the case and what happened.
    std::vector<std::string> m_Faults;
    /// Paths of everything called, functions and properties alike.
    std::vector<std::string> m_Walked;
    size_t m_uiCalls = 0;

private:
    struct tResult
    {
        bool m_bOk;
        std::string m_strError;
    };

    void WalkClass(const std::string& strPrefix, const Lumen3D::ReflectedClass* pClass)
    {
        std::string strPath = strPrefix + pClass->GetName();
        if (pClass->m_Constructor.IsSet())
            CheckFunction(strPath, pClass->m_Constructor, pClass->m_pConstructorUserData, nullptr, true);
        // A fresh instance for every member: one that closes or clears its object leaves the next untouched.
        for (const auto& pFunction : pClass->GetFunctions())
        {
            Lumen3D::Strong<Lumen3D::CBaseObject> pThis = MakeThis(pClass);
            if (!pThis)
                m_Faults.push_back(strPath + ": no instance to call its members on");
            else
                CheckFunction(strPath + "." + pFunction->GetName(), pFunction->m_Function, pFunction->m_pUserData,
                              pThis.Get(), false);
        }
        for (const auto& pProperty : pClass->GetProperties())
        {
            Lumen3D::Strong<Lumen3D::CBaseObject> pThis = MakeThis(pClass);
            if (!pThis)
                m_Faults.push_back(strPath + ": no instance to call its members on");
            else
                CheckProperty(strPath + "." + pProperty->GetName(), *pProperty, pThis.Get());
        }
    }

    Lumen3D::Strong<Lumen3D::CBaseObject> MakeThis(const Lumen3D::ReflectedClass* pClass)
    {
        if (m_fnMakeThis)
        {
            if (Lumen3D::Strong<Lumen3D::CBaseObject> pMade = m_fnMakeThis(pClass))
                return pMade;
        }
        if (!pClass->m_Constructor.IsSet())
            return nullptr;
        bool bThis;
        std::vector<tScriptParameter> Parameters;
        if (!ParseTypeString(pClass->m_Constructor.m_strTypeString, bThis, Parameters))
            return nullptr;
        auto pArguments = ValidArguments(Parameters, Parameters.size());
        Lumen3D::CNativeState State(m_pScripting, nullptr, pArguments.Get(), nullptr);
        if (!pClass->m_Constructor.Call(&State, static_cast<int>(pArguments->GetCount()),
                                        pClass->m_pConstructorUserData))
            return nullptr;
        Lumen3D::CArgument* pResult = State.GetReturnArgument();
        if (pResult == nullptr || !pResult->IsObject())
            return nullptr;
        return Lumen3D::Strong<Lumen3D::CBaseObject>(static_cast<Lumen3D::CArgumentObject*>(pResult)->GetObject());
    }

    void CheckFunction(const std::string& strPath, const Lumen3D::ScriptFunction& Function, void* pUserData,
                       Lumen3D::CBaseObject* pThis, bool bConstructor)
    {
        m_Walked.push_back(strPath);
        bool bThis;
        std::vector<tScriptParameter> Parameters;
        if (!ParseTypeString(Function.m_strTypeString, bThis, Parameters))
        {
            m_Faults.push_back(strPath + ": type string \"" + Function.m_strTypeString + "\" does not parse");
            return;
        }
        // Constructors are written as methods ('t' first) but are called without an object.
        if (!bConstructor && bThis != (pThis != nullptr))
        {
            m_Faults.push_back(strPath + ": type string \"" + Function.m_strTypeString +
                               (bThis ? "\" takes 'this' outside a class" : "\" lacks the 't' of a method"));
            return;
        }
        size_t uiRequired = 0;
        while (uiRequired < Parameters.size() && !Parameters[uiRequired].m_bOptional)
            ++uiRequired;
        // Every position the string names, and one more for a repeated last parameter.
        size_t uiPositions = Parameters.size() + (!Parameters.empty() && Parameters.back().m_bRepeated ? 1 : 0);

        // The plain call may succeed or fail (a null object may not do); it must not break the state.
        Call(strPath, "valid", Function, pUserData, ValidArguments(Parameters, uiRequired), pThis);

        for (size_t uiGiven = 0; uiGiven < uiRequired; ++uiGiven)
            ExpectArgumentError(strPath, "only " + std::to_string(uiGiven) + " arguments", Function, pUserData,
                                ValidArguments(Parameters, uiGiven), pThis, uiGiven);

        for (size_t uiPosition = 0; uiPosition < uiPositions; ++uiPosition)
        {
            auto pArguments = ValidArguments(Parameters, uiPosition);
            char cLetter = Parameters[std::min(uiPosition, Parameters.size() - 1)].m_cLetter;
            if (!AddWrong(*pArguments, cLetter))
                continue;
            ExpectArgumentError(strPath, std::string("a wrong '") + cLetter + "' at " + std::to_string(uiPosition + 1),
                                Function, pUserData, pArguments, pThis, uiPosition);
        }

        if (uiPositions == Parameters.size())
        {
            auto pArguments = ValidArguments(Parameters, Parameters.size());
            pArguments->AddNumber(7);
            pArguments->AddString("extra");
            pArguments->AddNull();
            Call(strPath, "extra arguments", Function, pUserData, pArguments, pThis);
        }

        if (pThis)
        {
            auto pArguments = ValidArguments(Parameters, uiRequired);
            ExpectFailure(strPath, "no 'this'", Function, pUserData, pArguments, nullptr);
            auto pForeign = Lumen3D::Strong<Lumen3D::CBaseObject>::Adopt(new Lumen3D::CBaseObject());
            ExpectFailure(strPath, "a 'this' of no class", Function, pUserData, pArguments, pForeign.Get());
        }
    }

    void CheckProperty(const std::string& strPath, const Lumen3D::ReflectedProperty& Property,
                       Lumen3D::CBaseObject* pThis)
    {
        m_Walked.push_back(strPath);
        auto pNone = Lumen3D::Strong<Lumen3D::CArgumentArray>::Adopt(new Lumen3D::CArgumentArray());
        Call(strPath, "get", Property.m_Getter, Property.m_pUserData, pNone, pThis);
        if (pThis)
            ExpectFailure(strPath, "get without 'this'", Property.m_Getter, Property.m_pUserData, pNone, nullptr);
        if (!Property.m_Setter.IsSet())
            return;
        ExpectArgumentError(strPath, "set without a value", Property.m_Setter, Property.m_pUserData, pNone, pThis, 0);
        auto pWrong = Lumen3D::Strong<Lumen3D::CArgumentArray>::Adopt(new Lumen3D::CArgumentArray());
        if (AddWrongForTag(*pWrong, Property.m_ucType))
            ExpectArgumentError(strPath, "set a wrong value", Property.m_Setter, Property.m_pUserData, pWrong, pThis,
                                0);
        if (pThis)
            ExpectFailure(strPath, "set without 'this'", Property.m_Setter, Property.m_pUserData, pWrong, nullptr);
    }

    /// The first uiCount parameters' valid values (a repeated last one repeats).
    Lumen3D::Strong<Lumen3D::CArgumentArray> ValidArguments(const std::vector<tScriptParameter>& Parameters,
                                                            size_t uiCount)
    {
        auto pArguments = Lumen3D::Strong<Lumen3D::CArgumentArray>::Adopt(new Lumen3D::CArgumentArray());
        for (size_t i = 0; i < uiCount; ++i)
            AddValid(*pArguments, Parameters[std::min(i, Parameters.size() - 1)].m_cLetter);
        return pArguments;
    }

    void AddValid(Lumen3D::CArgumentArray& Arguments, char cLetter)
    {
        switch (cLetter)
        {
        case 'b':
            Arguments.AddBoolean(true);
            break;
        case 'i':
            Arguments.AddNumber(1);
            break;
        case 'f':
            Arguments.AddNumber(1.5f);
            break;
        case 's':
            Arguments.AddString("a");
            break;
        case 'c':
            Arguments.Append(new Lumen3D::CArgumentFunction(
                Lumen3D::Strong<Lumen3D::CFunction>::Adopt(
                    new Lumen3D::CNativeFunction(m_pScripting, {"noop", "", Noop}, nullptr))
                    .Get()));
            break;
        case 'z':
            Arguments.AddVector2D({1.0f, 2.0f});
            break;
        case 'v':
            Arguments.AddVector3D({1.0f, 2.0f, 3.0f});
            break;
        case 'x':
            Arguments.AddNull();
            break; // the class is not in the string: null is all that is sure
        default:
            Arguments.AddNumber(1);
            break;
        }
    }

    /// A value no check of that letter accepts; false for '.', which takes anything.
    static bool AddWrong(Lumen3D::CArgumentArray& Arguments, char cLetter)
    {
        switch (cLetter)
        {
        case 'b':
        case 'i':
        case 'f':
        case 'z':
        case 'v':
            Arguments.AddString("wrong");
            return true;
        case 's':
        case 'c':
        case 'x':
            Arguments.AddNumber(int32_t{42});
            return true;
        default:
            return false;
        }
    }

    static bool AddWrongForTag(Lumen3D::CArgumentArray& Arguments, uint8_t ucType)
    {
        switch (ucType)
        {
        case Lumen3D::ARGUMENT_BOOLEAN:
            return AddWrong(Arguments, 'b');
        case Lumen3D::ARGUMENT_STRING:
            return AddWrong(Arguments, 's');
        case Lumen3D::ARGUMENT_INTEGER:
        case Lumen3D::ARGUMENT_FLOAT:
        case Lumen3D::ARGUMENT_LONGINTEGER:
        case Lumen3D::ARGUMENT_DOUBLE:
            return AddWrong(Arguments, 'i');
        case Lumen3D::ARGUMENT_VECTOR2D:
        case Lumen3D::ARGUMENT_VECTOR3D:
            return AddWrong(Arguments, 'v');
        case Lumen3D::ARGUMENT_OBJECT:
        case Lumen3D::ARGUMENT_NETOBJECT:
            return AddWrong(Arguments, 'x');
        default:
            return false;
        }
    }

    static bool Noop(Lumen3D::CNativeState*, int, void*) { return true; }

    tResult Call(const std::string& strPath, const std::string& strCase, const Lumen3D::ScriptFunction& Function,
                 void* pUserData, const Lumen3D::Strong<Lumen3D::CArgumentArray>& pArguments,
                 Lumen3D::CBaseObject* pThis)
    {
        ++m_uiCalls;
        Lumen3D::CNativeState State(m_pScripting, nullptr, pArguments.Get(), pThis);
        tResult Result;
        Result.m_bOk = Function.Call(&State, static_cast<int>(pArguments->GetCount()), pUserData);
        Result.m_strError = Result.m_bOk ? "" : Lumen3D::GetLastErrorText();
        if (Result.m_bOk == State.m_bHasError)
            m_Faults.push_back(strPath + " (" + strCase + "): returned " + (Result.m_bOk ? "true" : "false") +
                               (State.m_bHasError ? " with" : " without") + " an error");
        else if (!Result.m_bOk && Result.m_strError.empty())
            m_Faults.push_back(strPath + " (" + strCase + "): failed without a message");
        return Result;
    }

    void ExpectFailure(const std::string& strPath, const std::string& strCase, const Lumen3D::ScriptFunction& Function,
                       void* pUserData, const Lumen3D::Strong<Lumen3D::CArgumentArray>& pArguments,
                       Lumen3D::CBaseObject* pThis)
    {
        if (Call(strPath, strCase, Function, pUserData, pArguments, pThis).m_bOk)
            m_Faults.push_back(strPath + " (" + strCase + "): succeeded");
    }

    /// Expects "Expected <kind> for argument N" with N at most the 1-based position uiIndex + 1.
    void ExpectArgumentError(const std::string& strPath, const std::string& strCase,
                             const Lumen3D::ScriptFunction& Function, void* pUserData,
                             const Lumen3D::Strong<Lumen3D::CArgumentArray>& pArguments, Lumen3D::CBaseObject* pThis,
                             size_t uiIndex)
    {
        tResult Result = Call(strPath, strCase, Function, pUserData, pArguments, pThis);
        if (Result.m_bOk)
        {
            m_Faults.push_back(strPath + " (" + strCase + "): succeeded");
            return;
        }
        size_t uiArgument = ArgumentErrorPosition(Result.m_strError);
        if (uiArgument == 0 || uiArgument > uiIndex + 1)
            m_Faults.push_back(strPath + " (" + strCase + "): \"" + Result.m_strError + "\"");
    }

    /// N of "Expected <kind> for argument N"; 0 for any other text.
    static size_t ArgumentErrorPosition(std::string_view Error)
    {
        constexpr std::string_view PREFIX = "Expected ", INFIX = " for argument ";
        size_t uiInfix = Error.rfind(INFIX);
        if (!Error.starts_with(PREFIX) || uiInfix == std::string_view::npos || uiInfix <= PREFIX.size())
            return 0;
        std::string_view Digits = Error.substr(uiInfix + INFIX.size());
        if (Digits.empty() || Digits.size() > 3 || Digits.find_first_not_of("0123456789") != std::string_view::npos)
            return 0;
        return std::stoul(std::string(Digits));
    }

    Lumen3D::CScripting* m_pScripting;
    tMakeThis m_fnMakeThis;
};

} // namespace LumenTest
