// libFuzzer entry point for the Squirrel compiler and VM: every input is
// compiled and, when it compiles, run in a fresh VM. Crashes, sanitizer
// reports, timeouts and memory blow-ups are libFuzzer's findings.
//
// Build and run from the repository root with clang (the corpus seeds it). Fork mode
// lets the run go on past scripts that legitimately loop or allocate forever:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Iinclude -Itests -Isrc/Squirrel \
//     tests/Squirrel/fuzz/squirrel_fuzz.cpp src/Squirrel/*.cpp src/Squirrel/StdLib/*.cpp \
//     -o /tmp/squirrel_fuzz && mkdir -p /tmp/sqcorpus && \
//     /tmp/squirrel_fuzz -fork=1 -ignore_timeouts=1 -ignore_ooms=1 -max_len=4096 -timeout=5 \
//     -dict=tests/Squirrel/fuzz/squirrel.dict \
//     -rss_limit_mb=2048 /tmp/sqcorpus tests/Squirrel/conformance
#include "Squirrel/fuzz/FuzzVm.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sqfuzz::runScript(reinterpret_cast<const char*>(data), size);
    return 0;
}
