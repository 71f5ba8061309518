/*
 * Fuzz target: script value decoding. The first byte is the type tag, the rest
 * the payload, as a network event or element data delivers them. A value that
 * decodes must encode again to exactly the size it reports, and that encoding
 * must decode.
 */
#include "Engine/Script/Argument.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

namespace Lumen3D::Fuzz
{

void FuzzArgumentValue(const uint8_t* pData, size_t uiSize)
{
    if (uiSize == 0)
        return;
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(CArgument::Create(pData[0]));
    if (!pValue)
        return;
    Strong<Stream> pInput = InputStream(pData + 1, uiSize - 1);
    if (!pValue->Read(pInput.Get()))
        return;

    Strong<CUnlimitedStream> pOutput = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    size_t uiEncodedSize = 0;
    if (!pValue->GetSize(uiEncodedSize) || !pValue->Write(pOutput.Get()))
        return; // kinds without an encoding, and arrays too long for their count byte
    FUZZ_CHECK(uiEncodedSize == pOutput->GetSize());

    Strong<CArgument> pCopy = Strong<CArgument>::Adopt(pValue->Clone());
    Strong<CArgument> pAgain = Strong<CArgument>::Adopt(CArgument::Create(pData[0]));
    Strong<Stream> pEncoded = InputStream(pOutput->GetData(), pOutput->GetSize());
    FUZZ_CHECK(pAgain && pAgain->Read(pEncoded.Get()));
    FUZZ_CHECK(pEncoded->Tell() == pOutput->GetSize());
}

} // namespace Lumen3D::Fuzz

LUMEN_FUZZ_ENTRY(FuzzArgumentValue)
