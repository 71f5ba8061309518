# Holds every quoted include to the order of the layers: a folder may include
# its own headers and those of the layers below it, never one above. Run as a
# test: cmake -DROOT=<source folder> -P LayeringCheck.cmake
#
#   Squirrel        the language runtime, knows nothing of the server
#   ModuleSDK       the native module boundary, one header that every layer may see
#   Engine          core, objects, streams, hashes, files, data, script values
#   Network         the game-port transport
#   Multiplayer     clients, net objects, replication
#   Scripting       resources, events, commands, timers, key binds
#   *Scripting      the language bindings
#   Server          the application (may use everything but the test client)

cmake_minimum_required(VERSION 3.25)

set(engine ModuleSDK Engine)
set(network ${engine} Network)
set(multiplayer ${network} Multiplayer)
set(scripting ${multiplayer} Scripting)

set(failures "")
function(check_layer name)
  set(allowed ${ARGN})
  file(GLOB_RECURSE files ${ROOT}/src/${name}/*.h ${ROOT}/src/${name}/*.cpp ${ROOT}/include/${name}/*.h)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^\"]*\"([A-Za-z0-9_]+)/.*$" "\\1" target "${line}")
      if(NOT target IN_LIST allowed)
        file(RELATIVE_PATH relative ${ROOT} ${file})
        string(APPEND failures "  ${relative}: ${line} (${name} may include: ${allowed})\n")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

check_layer(Squirrel Squirrel)
check_layer(Engine ${engine})
check_layer(Network ${network})
check_layer(Multiplayer ${multiplayer})
check_layer(Scripting ${scripting})
check_layer(LuaScripting ${scripting} LuaScripting)
check_layer(SquirrelScripting ${scripting} Squirrel SquirrelScripting)
check_layer(JSScripting ${scripting} JSScripting)

# The built-in game data sits beside the engine and uses nothing else.
file(GLOB data_sources ${ROOT}/GTAInterface/*.cpp)
foreach(file IN LISTS data_sources)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\"Engine/")
      string(APPEND failures "  ${file}: ${line} (GTAInterface may include: Engine)\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes that reach upward:\n${failures}")
endif()
message(STATUS "Every include keeps to its layer")
