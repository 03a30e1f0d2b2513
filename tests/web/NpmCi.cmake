# Installs the web tests' npm packages (playwright-core, axe-core, ESLint) into DEST with `npm ci`, from
# the committed package-lock.json; does nothing when DEST already holds that lock's install.
# Run as: cmake -DSOURCE=tests/web -DDEST=<dir> -DNPM=npm -P NpmCi.cmake
file(MAKE_DIRECTORY "${DEST}")
file(SHA256 "${SOURCE}/package-lock.json" wanted)
set(stamp "${DEST}/node_modules/.kelvora-lock-sha256")
if(EXISTS "${stamp}")
    file(READ "${stamp}" installed)
    if(installed STREQUAL wanted)
        message(STATUS "npm packages up to date in ${DEST}")
        return()
    endif()
endif()
configure_file("${SOURCE}/package.json" "${DEST}/package.json" COPYONLY)
configure_file("${SOURCE}/package-lock.json" "${DEST}/package-lock.json" COPYONLY)
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --prefer-offline
                WORKING_DIRECTORY "${DEST}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${DEST} (${result}): the web tests need playwright-core, axe-core and ESLint from the npm registry")
endif()
file(WRITE "${stamp}" "${wanted}")
