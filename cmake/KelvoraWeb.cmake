# The browser page: web/ is a project of its own, built with emscripten's toolchain into
# <build>/web/site (the static files a user serves) and <build>/web/test (the tests' emulated
# foot switch). Its sources are the desktop's own; ExternalProject builds it on every build, and
# its own build does only what changed.
include(ExternalProject)

find_file(KELVORA_EMSCRIPTEN_TOOLCHAIN Emscripten.cmake
          PATHS /usr/share/emscripten/cmake/Modules/Platform /usr/lib/emscripten/cmake/Modules/Platform
          DOC "emscripten's CMake toolchain file")
if(NOT KELVORA_EMSCRIPTEN_TOOLCHAIN)
    message(FATAL_ERROR "KELVORA_BUILD_WEB is ON but emscripten's Emscripten.cmake was not found: install "
                        "emscripten (scripts/setup-deps.sh), set KELVORA_EMSCRIPTEN_TOOLCHAIN, or configure "
                        "with -DKELVORA_BUILD_WEB=OFF")
endif()
# Debian's emscripten finds its node modules (acorn) only through NODE_PATH when node is not
# Debian's own.
set(KELVORA_EMSCRIPTEN_NODE_PATH "/usr/share/nodejs" CACHE PATH "NODE_PATH for emscripten's tools")
set(KELVORA_WEB_DIR ${PROJECT_BINARY_DIR}/web)
set(KELVORA_WEB_JOBS 2 CACHE STRING "Parallel jobs of the WebAssembly build")
set(KELVORA_WEB_ENV ${CMAKE_COMMAND} -E env "NODE_PATH=${KELVORA_EMSCRIPTEN_NODE_PATH}")

ExternalProject_Add(kelvora_web
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/web
    BINARY_DIR ${PROJECT_BINARY_DIR}/web-build
    CMAKE_COMMAND ${KELVORA_WEB_ENV} ${CMAKE_COMMAND}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${KELVORA_EMSCRIPTEN_TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
               -DKELVORA_WEB_OUTPUT=${KELVORA_WEB_DIR} -G ${CMAKE_GENERATOR}
    BUILD_COMMAND ${KELVORA_WEB_ENV} ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${KELVORA_WEB_JOBS}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_CONFIGURE ON
    USES_TERMINAL_BUILD ON)
