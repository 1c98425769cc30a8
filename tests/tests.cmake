# Every test, run from the top build. Tests that run Windows code share one Wine session (a prefix
# in the build tree, an Xvfb display and a wineserver), started and stopped by fixtures.
set(WIN32_DIR ${CMAKE_BINARY_DIR}/win32)
set(WIN64_DIR ${CMAKE_BINARY_DIR}/win64)
set(NATIVE32_DIR ${CMAKE_BINARY_DIR}/native32)
set(SESSION ${CMAKE_SOURCE_DIR}/tests/wine/session.sh)
set(ENV{QORVELA_BUILD_DIR} ${CMAKE_BINARY_DIR})

add_test(NAME engine.native COMMAND merge_tests)
add_test(NAME engine.i386 COMMAND ${NATIVE32_DIR}/merge_tests)

add_test(NAME exe.i686_format COMMAND ${CMAKE_SOURCE_DIR}/tests/pe/check_pe.sh ${WIN32_DIR}/qorvela.exe i686)
add_test(NAME exe.x86_64_format COMMAND ${CMAKE_SOURCE_DIR}/tests/pe/check_pe.sh ${WIN64_DIR}/qorvela.exe x86_64)

add_test(NAME wine.start COMMAND ${SESSION} start)
add_test(NAME wine.stop COMMAND ${SESSION} stop)
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)

add_test(NAME wine.platform COMMAND ${CMAKE_SOURCE_DIR}/tests/platform/run.sh ${WIN64_DIR}/platform_tests.exe)
# The driver's attached test belongs to wine.i686_program, which starts the program it attaches to.
add_test(NAME wine.e2e COMMAND ${SESSION} run64 ${WIN64_DIR}/e2e_tests.exe --gtest_filter=-ShippedProgram.*)
add_test(NAME wine.i686_program COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/i686_start.sh ${WIN32_DIR}/qorvela.exe ${WIN64_DIR}/e2e_tests.exe)

set(WINE_TESTS wine.platform wine.e2e wine.i686_program)
set_tests_properties(${WINE_TESTS} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine
  ENVIRONMENT "QORVELA_BUILD_DIR=${CMAKE_BINARY_DIR};QORVELA_EXE=${WIN64_DIR}/qorvela.exe")
set_tests_properties(wine.i686_program PROPERTIES TIMEOUT 900)

# The merge's platform tests write to two small RAM drives mapped into the session: S: (nearly no
# room) and R: (read-only, with a read-only all.flv).
add_test(NAME wine.merge_drives_setup COMMAND ${CMAKE_SOURCE_DIR}/tests/platform/merge_drives.sh setup)
add_test(NAME wine.merge_drives_cleanup COMMAND ${CMAKE_SOURCE_DIR}/tests/platform/merge_drives.sh cleanup)
set_tests_properties(wine.merge_drives_setup PROPERTIES FIXTURES_SETUP merge_drives FIXTURES_REQUIRED wine
  ENVIRONMENT "QORVELA_BUILD_DIR=${CMAKE_BINARY_DIR}")
set_tests_properties(wine.merge_drives_cleanup PROPERTIES FIXTURES_CLEANUP merge_drives
  ENVIRONMENT "QORVELA_BUILD_DIR=${CMAKE_BINARY_DIR}")
set_property(TEST wine.platform APPEND PROPERTY FIXTURES_REQUIRED merge_drives)

# flvjoin, the console front end: natively on real folders, and its Windows build under Wine.
add_test(NAME cli.native COMMAND cli_tests)
set_tests_properties(cli.native PROPERTIES TIMEOUT 600)
# --timeline's results judged by ffmpeg, flvmeta and GStreamer, on segments ffmpeg makes at test time.
add_test(NAME cli.timeline COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/cli/timeline_clients.py $<TARGET_FILE:flvjoin>)
set_tests_properties(cli.timeline PROPERTIES TIMEOUT 300)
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

# The fuzz targets (a clang-14 build of their own, in fuzz/), each run for FUZZ_SECONDS (default 45)
# from its committed seed corpus.
add_test(NAME fuzz.all COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/run.sh)
set_tests_properties(fuzz.all PROPERTIES TIMEOUT 900 ENVIRONMENT "FUZZ_BUILD_DIR=${CMAKE_BINARY_DIR}/fuzz")
