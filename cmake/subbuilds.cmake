# The top build's sub-builds of the same tree, and the releases made from them (build/dist/).
include(ExternalProject)

set(WIN32_DIR ${CMAKE_BINARY_DIR}/win32)
set(WIN64_DIR ${CMAKE_BINARY_DIR}/win64)
set(NATIVE32_DIR ${CMAKE_BINARY_DIR}/native32)
set(DEB_DIR ${CMAKE_BINARY_DIR}/deb)
set(DIST_DIR ${CMAKE_BINARY_DIR}/dist)

set(SUBBUILDS win32 win64)
if(BUILD_TESTING)
  list(APPEND SUBBUILDS native32)  # it builds nothing but tests
endif()
foreach(sub ${SUBBUILDS})
  if(sub STREQUAL "win32")
    set(toolchain ${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake)
    set(byproducts ${WIN32_DIR}/qorvela.exe ${WIN32_DIR}/flvjoin.exe)
  elseif(sub STREQUAL "win64")
    set(toolchain ${CMAKE_SOURCE_DIR}/cmake/mingw-x86_64.cmake)
    set(byproducts)
  else()
    set(toolchain ${CMAKE_SOURCE_DIR}/cmake/native32.cmake)
    set(byproducts)
  endif()
  ExternalProject_Add(${sub}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${sub}
    CMAKE_ARGS -DQORVELA_BUILD=${sub} -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DBUILD_TESTING=${BUILD_TESTING}
    BUILD_BYPRODUCTS ${byproducts}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
endforeach()

# The Debian package's flvjoin is built the way a user builds it from source: the top build with
# no tests and no sub-builds (and no GoogleTest to be found), with Debian's hardening flags.
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
find_program(DPKG dpkg REQUIRED)
foreach(flags CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${flags}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE DEB_${flags} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(COMMAND ${DPKG} --print-architecture
  OUTPUT_VARIABLE DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
ExternalProject_Add(deb
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${DEB_DIR}
  CMAKE_ARGS --no-warn-unused-cli -DQORVELA_SUBBUILDS=OFF -DBUILD_TESTING=OFF -DGTEST_SOURCE_DIR=${DEB_DIR}/no-googletest
             -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr
             "-DCMAKE_CXX_FLAGS=${DEB_CPPFLAGS} ${DEB_CXXFLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${DEB_LDFLAGS}"
  BUILD_BYPRODUCTS ${DEB_DIR}/flvjoin
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)

# The releases: what a user downloads (scripts/package.sh makes them; the dist.* tests check them).
set(ZIP ${DIST_DIR}/qorvela-${PROJECT_VERSION}-win32.zip)
set(DEB ${DIST_DIR}/flvjoin_${PROJECT_VERSION}_${DEB_ARCH}.deb)
file(GLOB DEB_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/*)
add_custom_command(OUTPUT ${ZIP}
  COMMAND ${CMAKE_SOURCE_DIR}/packaging/make_zip.sh ${ZIP} ${PROJECT_VERSION} ${WIN32_DIR}/qorvela.exe ${WIN32_DIR}/flvjoin.exe
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/make_zip.sh ${CMAKE_SOURCE_DIR}/packaging/README.txt ${CMAKE_SOURCE_DIR}/LICENSE
          ${CMAKE_SOURCE_DIR}/packaging/debian/changelog ${WIN32_DIR}/qorvela.exe ${WIN32_DIR}/flvjoin.exe
  VERBATIM)
add_custom_command(OUTPUT ${DEB}
  COMMAND ${CMAKE_SOURCE_DIR}/packaging/make_deb.sh ${DEB} ${PROJECT_VERSION} ${DEB_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/make_deb.sh ${DEB_FILES} ${DEB_DIR}/flvjoin ${CMAKE_SOURCE_DIR}/packaging/flvjoin.1.in
  VERBATIM)
add_custom_target(dist ALL DEPENDS ${ZIP} ${DEB})
add_dependencies(dist win32 deb)
