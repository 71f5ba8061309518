# The fuzz targets' smoke test: the target sources from fuzz/, compiled into one
# GoogleTest executable with the seeds' folder built in; the server's protocol
# readers come from the server library. The libFuzzer builds of the same files live in fuzz/.
file(GLOB fuzz_target_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
target_sources(fuzz_smoke_tests PRIVATE ${fuzz_target_sources})
target_include_directories(fuzz_smoke_tests PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
target_compile_definitions(fuzz_smoke_tests PRIVATE FUZZ_CORPUS_DIR="${CMAKE_SOURCE_DIR}/fuzz/corpus")
