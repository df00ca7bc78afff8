# The Windows build in FERUNDO_WINDOWS_BUILD (make windows) under Wine, against
# this build: its replay tool byte for byte, its programs in a window, its zip.
set(wine ${PROJECT_SOURCE_DIR}/tools/windows/wine)
set(wine_prefix ${FERUNDO_WINDOWS_BUILD}/wine)

add_executable(ferundo_wine_window_tests windows/wine_window_test.cpp support/x11_window.cpp)
target_link_libraries(ferundo_wine_window_tests PRIVATE ferundo_desktop ferundo_warnings PkgConfig::X11 GTest::gtest
                      GTest::gtest_main)
target_compile_definitions(ferundo_wine_window_tests PRIVATE FERUNDO_WINE="${wine}" FERUNDO_WINE_PREFIX="${wine_prefix}"
  FERUNDO_WINDOWS_GAME="${FERUNDO_WINDOWS_BUILD}/ferundo.exe"
  FERUNDO_WINDOWS_REPLAY="${FERUNDO_WINDOWS_BUILD}/ferundo-replay.exe" FERUNDO_REPLAY="$<TARGET_FILE:ferundo-replay>" FERUNDO_GAME="$<TARGET_FILE:ferundo>")
# One at a time: Wine's desktop process follows the display of the first window.
gtest_discover_tests(ferundo_wine_window_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS windows TIMEOUT 600
                     RUN_SERIAL TRUE)

find_program(NODE node REQUIRED)
add_test(NAME windows_replay COMMAND ${NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/windows/replay.test.cjs)
set_tests_properties(windows_replay PROPERTIES LABELS windows TIMEOUT 240 ENVIRONMENT
  "FERUNDO_REPLAY=$<TARGET_FILE:ferundo-replay>;FERUNDO_WINDOWS_REPLAY=${FERUNDO_WINDOWS_BUILD}/ferundo-replay.exe;FERUNDO_WINE=${wine};FERUNDO_WINE_PREFIX=${wine_prefix}")

add_test(NAME windows_zip COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/zip_test.sh
                                  ${FERUNDO_WINDOWS_BUILD}/ferundo-windows-x86_64.zip ${PROJECT_VERSION})
set_tests_properties(windows_zip PROPERTIES LABELS windows TIMEOUT 60)

# The cross-built suite, through its own CTest (it runs each test under Wine).
add_test(NAME windows_suite COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${FERUNDO_WINDOWS_BUILD} --output-on-failure -j 8 -L ^windows$)
set_tests_properties(windows_suite PROPERTIES LABELS windows TIMEOUT 240)
