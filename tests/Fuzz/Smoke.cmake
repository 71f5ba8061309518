# The fuzz targets' smoke test: the target sources from fuzz/ and the two server
# readers they need, compiled into one GoogleTest executable with the seeds'
# folder built in. The libFuzzer builds of the same files live in fuzz/.
file(GLOB fuzz_target_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
target_sources(fuzz_smoke_tests PRIVATE ${fuzz_target_sources}
  ${CMAKE_SOURCE_DIR}/Server/ConnectRequest.cpp ${CMAKE_SOURCE_DIR}/Server/OutriderGameProtocolHandler.cpp)
target_include_directories(fuzz_smoke_tests PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
target_compile_definitions(fuzz_smoke_tests PRIVATE FUZZ_CORPUS_DIR="${CMAKE_SOURCE_DIR}/fuzz/corpus")
