# Third-party libraries, all from the system (scripts/setup installs them).
# Imported targets make their include folders SYSTEM, so their headers raise no
# warnings in our code.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(CURL REQUIRED)
find_package(Boost 1.74 REQUIRED)

pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.3)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(MOZJS REQUIRED IMPORTED_TARGET mozjs-102)
pkg_check_modules(LIBXCRYPT IMPORTED_TARGET libxcrypt)

include(GoogleTest)
