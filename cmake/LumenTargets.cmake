# Helpers that keep every subsystem's CMakeLists.txt to a few lines. Sources are
# globbed per folder (and its subfolders), so adding a file pair needs no build-file edit.
#
# The build graph is the architecture graph: a library exposes only include/ and
# keeps the headers beside its sources private; it links the libraries below it
# and nothing above (tests/LayeringCheck.cmake holds the includes to the same order).

option(LUMEN_WERROR "Treat warnings in our code as errors" OFF)

function(lumen_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
  if(LUMEN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# lumen_library(<target> DIR <folder> [DEPS <targets...>])
# A static library from every .cpp in <folder> and below; public headers live under include/.
function(lumen_library target)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.c)
  if(NOT sources)
    # A subsystem whose sources have not landed yet still gives its dependants the headers.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/include)
  target_include_directories(${target} PRIVATE ${ARG_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  lumen_warnings(${target})
endfunction()

# lumen_test(<name> DIR <folder> [RECURSE] [DEPS <targets...>])
# One GoogleTest executable from every .cpp in <folder> (and its subfolders with
# RECURSE), each test registered with CTest.
function(lumen_test name)
  cmake_parse_arguments(ARG "RECURSE" "DIR" "DEPS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  lumen_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
