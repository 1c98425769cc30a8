# Every test, run from the top build. Tests that run Windows code share one Wine session (a prefix
# in the build tree, an Xvfb display and a wineserver), started and stopped by fixtures.
# A GoogleTest case that skips shows as skipped: the native programs are split into one CTest test
# per case; the programs run under Wine or qemu (one start each is what they cost) go through
# run_gtest.sh, which reports a run with skipped cases as skipped.
include(GoogleTest)
set(SESSION ${CMAKE_SOURCE_DIR}/tests/wine/session.sh)
set(RUN_GTEST ${CMAKE_SOURCE_DIR}/tests/run_gtest.sh)
set(GTEST_SKIPPED 77)
# The release zip as a user unpacks it: the folder it holds.
set(UNZIPPED ${CMAKE_BINARY_DIR}/dist-unpacked/qorvela-${PROJECT_VERSION}-win32)

gtest_discover_tests(merge_tests TEST_PREFIX engine.native.)
# flvjoin, the console front end, on real folders.
gtest_discover_tests(cli_tests TEST_PREFIX cli.native. PROPERTIES TIMEOUT 600)
# --timeline's results judged by ffmpeg, flvmeta and GStreamer, on segments ffmpeg makes at test time.
add_test(NAME cli.timeline COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/cli/timeline_clients.py $<TARGET_FILE:flvjoin>)
set_tests_properties(cli.timeline PROPERTIES TIMEOUT 300)
# --mp4's results judged by their boxes, ffmpeg, GStreamer and headless Chromium, on pieces made at
# test time; QORVELA_LONG=1 adds a join past 4 GiB.
add_test(NAME cli.mp4 COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/cli/mp4_clients.py $<TARGET_FILE:flvjoin>)
set_tests_properties(cli.mp4 PROPERTIES TIMEOUT 300)

# The fuzz targets (a clang-14 build of their own, in fuzz/), each run for FUZZ_SECONDS (default 18)
# from its committed seed corpus.
add_test(NAME fuzz.all COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/run.sh)
set_tests_properties(fuzz.all PROPERTIES TIMEOUT 900 ENVIRONMENT "FUZZ_BUILD_DIR=${CMAKE_BINARY_DIR}/fuzz")

# What follows runs the sub-builds' programs and the releases.
if(NOT QORVELA_SUBBUILDS)
  return()
endif()

add_test(NAME engine.i386 COMMAND ${RUN_GTEST} ${NATIVE32_DIR}/merge_tests)
set_tests_properties(engine.i386 PROPERTIES SKIP_RETURN_CODE ${GTEST_SKIPPED})

add_test(NAME exe.i686_format COMMAND ${CMAKE_SOURCE_DIR}/tests/pe/check_pe.sh ${WIN32_DIR}/qorvela.exe i686)
add_test(NAME exe.x86_64_format COMMAND ${CMAKE_SOURCE_DIR}/tests/pe/check_pe.sh ${WIN64_DIR}/qorvela.exe x86_64)

add_test(NAME wine.start COMMAND ${SESSION} start)
add_test(NAME wine.stop COMMAND ${SESSION} stop)
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)

add_test(NAME wine.platform COMMAND ${RUN_GTEST} ${CMAKE_SOURCE_DIR}/tests/platform/run.sh ${WIN64_DIR}/platform_tests.exe)
# The driver's attached test belongs to wine.i686_program, which starts the program it attaches to.
# WindowTimelineClients works on segments that window_clients.py makes and judges (wine.e2e_clients).
add_test(NAME wine.e2e COMMAND ${RUN_GTEST} ${SESSION} run64 ${WIN64_DIR}/e2e_tests.exe
  --gtest_filter=-ShippedProgram.*:WindowTimelineClients.*)
# The window's timeline join on segments ffmpeg cuts at test time, judged by the clients as
# cli.timeline judges flvjoin --timeline's.
add_test(NAME wine.e2e_clients COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/e2e/window_clients.py $<TARGET_FILE:flvjoin>
  ${WIN64_DIR}/e2e_tests.exe)
# The shipped i686 program is the one in the release zip (unpacked by dist.unzip).
add_test(NAME wine.i686_program COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/i686_start.sh ${UNZIPPED}/qorvela.exe ${WIN64_DIR}/e2e_tests.exe)

set(WINE_TESTS wine.platform wine.e2e wine.e2e_clients wine.i686_program)
set_tests_properties(${WINE_TESTS} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine
  ENVIRONMENT "QORVELA_BUILD_DIR=${CMAKE_BINARY_DIR};QORVELA_EXE=${WIN64_DIR}/qorvela.exe")
set_tests_properties(wine.platform wine.e2e PROPERTIES SKIP_RETURN_CODE ${GTEST_SKIPPED})
set_tests_properties(wine.i686_program PROPERTIES TIMEOUT 900)
set_tests_properties(wine.e2e_clients PROPERTIES TIMEOUT 600)
set_property(TEST wine.i686_program APPEND PROPERTY FIXTURES_REQUIRED dist_zip)

# The merge's platform tests write to two small RAM drives mapped into the session: S: (nearly no
# room) and R: (read-only, with a read-only all.flv).
add_test(NAME wine.merge_drives_setup COMMAND ${CMAKE_SOURCE_DIR}/tests/platform/merge_drives.sh setup)
add_test(NAME wine.merge_drives_cleanup COMMAND ${CMAKE_SOURCE_DIR}/tests/platform/merge_drives.sh cleanup)
set_tests_properties(wine.merge_drives_setup PROPERTIES FIXTURES_SETUP merge_drives FIXTURES_REQUIRED wine
  ENVIRONMENT "QORVELA_BUILD_DIR=${CMAKE_BINARY_DIR}")
set_tests_properties(wine.merge_drives_cleanup PROPERTIES FIXTURES_CLEANUP merge_drives
  ENVIRONMENT "QORVELA_BUILD_DIR=${CMAKE_BINARY_DIR}")
set_property(TEST wine.platform APPEND PROPERTY FIXTURES_REQUIRED merge_drives)

# flvjoin's Windows build under Wine.
add_test(NAME wine.flvjoin COMMAND ${CMAKE_SOURCE_DIR}/tests/cli/wine_flvjoin.sh ${WIN64_DIR}/flvjoin.exe)
set_tests_properties(wine.flvjoin PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine
  ENVIRONMENT "QORVELA_BUILD_DIR=${CMAKE_BINARY_DIR}")
set_property(TEST wine.e2e APPEND PROPERTY FIXTURES_REQUIRED merge_drives)

# A folder of 100 000 entries for the scan's outsize tests, made once per build folder.
add_test(NAME wine.wide_folder COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/wide_folder.sh)
set_tests_properties(wine.wide_folder PROPERTIES FIXTURES_SETUP wide_folder
  ENVIRONMENT "QORVELA_BUILD_DIR=${CMAKE_BINARY_DIR}")
set_property(TEST wine.e2e APPEND PROPERTY FIXTURES_REQUIRED wide_folder)
set_property(TEST wine.e2e APPEND PROPERTY ENVIRONMENT "QORVELA_WIDE_FOLDER=${CMAKE_BINARY_DIR}/wide-folder")
set_property(TEST wine.platform APPEND PROPERTY FIXTURES_REQUIRED wide_folder)
set_property(TEST wine.platform APPEND PROPERTY ENVIRONMENT "QORVELA_WIDE_FOLDER=${CMAKE_BINARY_DIR}/wide-folder")


# The releases of build/dist/ (scripts/package.sh). The zip is unpacked as a user unpacks it, its
# programs checked and run under Wine (its qorvela.exe by wine.i686_program); the Debian package is
# checked by lintian, installed into a scratch root and run there.
add_test(NAME dist.unzip COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && unzip -q \"$2\" -d \"$1\""
  unzip ${CMAKE_BINARY_DIR}/dist-unpacked ${ZIP})
set_tests_properties(dist.unzip PROPERTIES FIXTURES_SETUP dist_zip)
add_test(NAME dist.zip COMMAND ${CMAKE_SOURCE_DIR}/tests/dist/check_zip.sh ${ZIP} ${UNZIPPED})
set_tests_properties(dist.zip PROPERTIES FIXTURES_REQUIRED dist_zip)
add_test(NAME wine.zip_flvjoin COMMAND ${CMAKE_SOURCE_DIR}/tests/dist/wine_zip_flvjoin.sh ${UNZIPPED}/flvjoin.exe)
set_tests_properties(wine.zip_flvjoin PROPERTIES FIXTURES_REQUIRED "wine;dist_zip" RESOURCE_LOCK wine TIMEOUT 600
  ENVIRONMENT "QORVELA_BUILD_DIR=${CMAKE_BINARY_DIR}")
add_test(NAME dist.deb_lintian COMMAND ${CMAKE_SOURCE_DIR}/tests/dist/lintian.sh ${DEB})
add_test(NAME dist.deb_install COMMAND ${CMAKE_SOURCE_DIR}/tests/dist/deb_install.sh ${DEB})
set_tests_properties(dist.deb_install PROPERTIES ENVIRONMENT "QORVELA_BUILD_DIR=${CMAKE_BINARY_DIR}")
