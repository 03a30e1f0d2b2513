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

# The keyboard layouts for the page, which has no XKB data of its own: every layout's table,
# written from this machine's XKB data by kelvora-layout-tables into site/layouts/, with
# index.txt listing them. The page fetches the table of the layout chosen.
add_custom_command(OUTPUT ${KELVORA_WEB_DIR}/site/layouts/index.txt
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVORA_WEB_DIR}/site/layouts
                   COMMAND kelvora-layout-tables ${KELVORA_WEB_DIR}/site/layouts
                   DEPENDS kelvora-layout-tables VERBATIM)
add_custom_target(kelvora_web_layouts ALL DEPENDS ${KELVORA_WEB_DIR}/site/layouts/index.txt)

# What the build makes of the whole site once the core, the page's files and the layouts are in
# it: the service worker that keeps the site for offline use (web/offline/), its cache named after
# the version and a digest of the site's files; and the page as one file, <build>/web/kelvora.html,
# that works opened from disk (web/one-file/). Both scripts rewrite their output only when it
# changes, so they run on every build (the site's files may change without this build knowing).
find_program(KELVORA_WEB_NODE node REQUIRED)
add_custom_target(kelvora_web_offline ALL
                  COMMAND ${KELVORA_WEB_NODE} ${PROJECT_SOURCE_DIR}/web/offline/make-service-worker.mjs
                          ${KELVORA_WEB_DIR}/site ${PROJECT_VERSION}
                  COMMENT "The site's service worker"
                  VERBATIM)
add_dependencies(kelvora_web_offline kelvora_web kelvora_web_layouts)
add_custom_target(kelvora_web_one_file ALL
                  COMMAND ${KELVORA_WEB_NODE} ${PROJECT_SOURCE_DIR}/web/one-file/make-one-file.mjs
                          ${KELVORA_WEB_DIR}/site ${KELVORA_WEB_DIR}/kelvora.html
                  COMMENT "The page as one file: web/kelvora.html"
                  VERBATIM)
add_dependencies(kelvora_web_one_file kelvora_web kelvora_web_layouts)
