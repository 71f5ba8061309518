# Helpers that keep every subsystem's CMakeLists.txt to a few lines. Sources are
# globbed per folder, so adding a file pair needs no build-file edit.

function(lumen_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# lumen_library(<target> DIR <folder> [DEPS <targets...>])
# A static library from every .cpp in <folder>; public headers live under include/.
function(lumen_library target)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.c)
  if(NOT sources)
    # A subsystem whose sources have not landed yet still gives its dependants the headers.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  lumen_warnings(${target})
endfunction()

# lumen_test(<name> DIR <folder> [DEPS <targets...>])
# One GoogleTest executable from every .cpp in <folder>, each test registered with CTest.
function(lumen_test name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  lumen_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
