/*
 * The fuzz targets in the quick suite. Each target gets its committed seeds,
 * then a few hundred mutants made from them by a fixed-seed generator: bit
 * flips, boundary bytes, length fields that lie, truncations, repeated slices
 * (which nest arrays, elements and braces deeply) and splices of two seeds.
 * The same inputs come out on every run, so a failure here reproduces; the
 * assertion is only that no input crashes, trips a sanitizer, hangs or makes
 * the engine report a failed assertion (those guard our own invariants, which
 * outside bytes must never be able to break).
 */
#include "FuzzTarget.h"
#include "Support/LogCapture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace Lumen3D::Fuzz;

namespace
{

using tInput = std::vector<uint8_t>;
using tTargetFunction = void (*)(const uint8_t*, size_t);

struct STarget
{
    const char* m_szName; // also the corpus folder
    tTargetFunction m_pFunction;
};

const STarget TARGETS[] = {
    {"argument_value", FuzzArgumentValue},   {"element_chunk", FuzzElementChunk}, {"texture_chunk", FuzzTextureChunk},
    {"tar_archive", FuzzTarArchive},         {"define_header", FuzzDefineHeader}, {"text_reader", FuzzTextReader},
    {"connect_request", FuzzConnectRequest}, {"query_request", FuzzQueryRequest}, {"element_sync", FuzzElementSync},
};

constexpr size_t MUTANTS_PER_TARGET = 400;
constexpr size_t MAX_INPUT_SIZE = 256 * 1024;

std::vector<tInput> LoadCorpus(const char* szTarget)
{
    std::vector<std::filesystem::path> Paths;
    std::error_code Error;
    for (const auto& Entry :
         std::filesystem::directory_iterator(std::filesystem::path(FUZZ_CORPUS_DIR) / szTarget, Error))
        if (Entry.is_regular_file())
            Paths.push_back(Entry.path());
    std::sort(Paths.begin(), Paths.end()); // a fixed order keeps the mutants the same everywhere
    std::vector<tInput> Seeds;
    for (const auto& Path : Paths)
    {
        std::ifstream File(Path, std::ios::binary);
        Seeds.emplace_back(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
    }
    return Seeds;
}

class CMutator
{
public:
    CMutator(const std::vector<tInput>& Seeds, uint32_t uiSeed) : m_Seeds(Seeds), m_Random(uiSeed) {}

    tInput Next()
    {
        tInput Input = m_Seeds[Below(m_Seeds.size())];
        size_t uiSteps = 1 + Below(4);
        for (size_t i = 0; i < uiSteps; ++i)
            Mutate(Input);
        if (Input.size() > MAX_INPUT_SIZE)
            Input.resize(MAX_INPUT_SIZE);
        return Input;
    }

private:
    // Plain modulo of the engine's output: the distributions of the standard
    // library may differ between implementations, this may not.
    size_t Below(size_t uiBound) { return uiBound ? m_Random() % uiBound : 0; }

    void WriteLittleEndian(tInput& Input, size_t uiOffset, uint32_t uiValue, size_t uiWidth)
    {
        for (size_t i = 0; i < uiWidth && uiOffset + i < Input.size(); ++i)
            Input[uiOffset + i] = static_cast<uint8_t>(uiValue >> (8 * i));
    }

    void Mutate(tInput& Input)
    {
        static const uint8_t BOUNDARY_BYTES[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, '<', '{', 0x11, 0x12};
        const size_t uiSize = Input.size();
        switch (Below(8))
        {
        case 0: // one bit
            if (uiSize)
                Input[Below(uiSize)] ^= static_cast<uint8_t>(1u << Below(8));
            break;
        case 1: // a boundary byte
            if (uiSize)
                Input[Below(uiSize)] = BOUNDARY_BYTES[Below(sizeof(BOUNDARY_BYTES))];
            break;
        case 2: // a length or count that lies
        {
            if (!uiSize)
                break;
            const uint32_t LIES[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u,      0x10000u,
                                     0xFFFFu,     0x8000u,     uint32_t(uiSize), uint32_t(uiSize + 1)};
            size_t uiWidth = Below(3) == 0 ? 2 : 4;
            WriteLittleEndian(Input, Below(uiSize), LIES[Below(std::size(LIES))], uiWidth);
            break;
        }
        case 3: // cut short
            Input.resize(Below(uiSize + 1));
            break;
        case 4: // a slice repeated many times, which nests whatever it opens
        {
            if (!uiSize)
                break;
            size_t uiStart = Below(uiSize), uiLength = 1 + Below(std::min<size_t>(16, uiSize - uiStart));
            tInput Slice(Input.begin() + uiStart, Input.begin() + uiStart + uiLength);
            size_t uiRepeats = 2 + Below(300);
            tInput Repeated;
            for (size_t i = 0; i < uiRepeats; ++i)
                Repeated.insert(Repeated.end(), Slice.begin(), Slice.end());
            Input.insert(Input.begin() + uiStart, Repeated.begin(), Repeated.end());
            break;
        }
        case 5: // a slice removed
        {
            if (!uiSize)
                break;
            size_t uiStart = Below(uiSize), uiLength = 1 + Below(uiSize - uiStart);
            Input.erase(Input.begin() + uiStart, Input.begin() + uiStart + uiLength);
            break;
        }
        case 6: // the head of one seed with the tail of another
        {
            const tInput& Other = m_Seeds[Below(m_Seeds.size())];
            size_t uiCut = Below(uiSize + 1), uiFrom = Below(Other.size() + 1);
            Input.resize(uiCut);
            Input.insert(Input.end(), Other.begin() + uiFrom, Other.end());
            break;
        }
        default: // random bytes over a short stretch
            for (size_t i = 0, uiStart = Below(uiSize + 1); i < 8 && uiStart + i < uiSize; ++i)
                Input[uiStart + i] = static_cast<uint8_t>(m_Random());
            break;
        }
    }

    const std::vector<tInput>& m_Seeds;
    std::mt19937 m_Random;
};

class FuzzSmokeTest : public ::testing::TestWithParam<STarget>
{
};

TEST_P(FuzzSmokeTest, SeedsAndTheirMutantsAreRefusedOrReadCleanly)
{
    const STarget& Target = GetParam();
    LumenTest::CLogCapture Log;
    std::vector<tInput> Seeds = LoadCorpus(Target.m_szName);
    ASSERT_GE(Seeds.size(), 3u) << "the corpus of " << Target.m_szName << " is missing";

    Target.m_pFunction(nullptr, 0);
    for (const tInput& Seed : Seeds)
        Target.m_pFunction(Seed.data(), Seed.size());

    CMutator Mutator(Seeds, 0x5EED0000u + static_cast<uint32_t>(strlen(Target.m_szName)));
    for (size_t i = 0; i < MUTANTS_PER_TARGET; ++i)
    {
        tInput Input = Mutator.Next();
        // Input data() of an empty vector may be null; every target must take that.
        Target.m_pFunction(Input.data(), Input.size());
    }
    const size_t uiAssertion = Log.Find("Assertion failed!");
    EXPECT_EQ(uiAssertion, std::string::npos)
        << Log.GetText().substr(uiAssertion == std::string::npos ? 0 : uiAssertion, 600);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzSmokeTest, ::testing::ValuesIn(TARGETS),
                         [](const ::testing::TestParamInfo<STarget>& Info)
                         { return std::string(Info.param.m_szName); });

} // namespace
