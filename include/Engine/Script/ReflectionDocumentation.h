// The walk of the reflection tree that the documentation dump writes out: the
// nesting it reports is the nesting of the documentation files (namespaces
// hold properties, functions, classes and child namespaces; a class with a
// base class sits inside its base class rather than in its namespace).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Lumen3D
{

class ReflectedNamespace;
class ReflectedClass;
class ReflectedFunction;
class ReflectedProperty;

/// Receives the tree in documentation order.
class IReflectionVisitor
{
public:
    virtual ~IReflectionVisitor() = default;
    virtual void BeginNamespace(const ReflectedNamespace& Namespace) = 0;
    virtual void EndNamespace(const ReflectedNamespace& Namespace) = 0;
    virtual void BeginClass(const ReflectedClass& Class) = 0;
    virtual void EndClass(const ReflectedClass& Class) = 0;
    virtual void VisitProperty(const ReflectedProperty& Property) = 0;
    virtual void VisitFunction(const ReflectedFunction& Function) = 0;
};

/// Walks the tree below (and including) the namespace: per namespace its
/// properties, functions, base-less classes and child namespaces; per class its
/// properties, functions and then the classes derived directly from it.
void WalkReflection(const ReflectedNamespace& Root, IReflectionVisitor& Visitor);

/// The documentation's name of a property type tag, or null when it has none.
const char* GetDocumentationTypeName(uint8_t ucType);

/// A type string as a reader expects a parameter list: "tii|b" is "(integer, integer[, boolean])"
/// and "sx*" is "(string, object, ...)"; a letter the type strings do not use reads as "value".
std::string DescribeParameters(std::string_view TypeString);

} // namespace Lumen3D
