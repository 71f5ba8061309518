// CScriptStream: a stream as scripts hold it (the "Stream" class). It keeps a
// strong reference to the stream until the script closes it, plus the text
// reader its obsolete readLine uses, made on first use.
#pragma once

#include "Engine/Objects/ObjectValue.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Streams/Stream.h"
#include "Engine/Streams/TextReader.h"

#include <memory>

namespace Lumen3D
{

class CScriptStream : public CObjectValue<Strong<Stream>>
{
public:
    /// A script stream over the stream (closed already for null) with the given class.
    CScriptStream(Stream* pStream, ReflectedClass* pClass);
    /// A stream still open here was forgotten by its script; it is released with an error line.
    ~CScriptStream() override;

    Stream* GetStream() const { return m_Value.Get(); }
    bool IsOpen() const { return m_Value.Get() != nullptr; }
    /// Releases the stream and the text reader.
    void Close();
    /// The line reader over the stream, made on first use.
    CTextReader& GetTextReader();

private:
    std::unique_ptr<CTextReader> m_pTextReader;
};

} // namespace Lumen3D
