# orvato_add_gtest(<name> LABEL <folder> [LABELS asan tsan jack ...]
#                  SOURCES <files...> LIBS <targets...> [SERIAL] [XVFB])
#
# One GoogleTest executable, its cases discovered into CTest. Every case runs
# in its own process with a private HOME and XDG folders (tests/support),
# offscreen. LABEL names the source folder the test mirrors; extra LABELS
# such as asan or tsan put the test into the sanitizer trees too.
#
# XVFB: the cases need a real X window (input, window management, painting).
# Each case runs under its own virtual X server with Qt on xcb and carries
# the label xvfb; without Xvfb the cases exit with 77 and are reported
# skipped (tests/support/testmain.cpp).
include(GoogleTest)
find_program(ORVATO_XVFB Xvfb)
set(ORVATO_XVFB_CASE ${CMAKE_CURRENT_LIST_DIR}/xvfb-case)

# Qt's test library gives every object that uses it the absolute build and
# source folders (for QFINDTESTDATA, which no test uses). Absolute paths on
# the command line make each clone's objects differ for the compiler cache,
# so they are dropped; the tests find their files through ORVATO_SOURCE_DIR.
if(TARGET Qt6::Test)
  get_target_property(qt_test_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  if(qt_test_defs)
    list(FILTER qt_test_defs EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
    set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${qt_test_defs}")
  endif()
endif()

function(orvato_add_gtest name)
  cmake_parse_arguments(T "SERIAL;XVFB" "LABEL" "LABELS;SOURCES;LIBS" ${ARGN})
  set(labels ${T_LABEL} ${T_LABELS})
  if(T_XVFB)
    list(APPEND labels xvfb)
  endif()
  if(ORVATO_ONLY_LABEL AND NOT ORVATO_ONLY_LABEL IN_LIST labels)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} orvato_testmain)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(platform offscreen)
  if(T_XVFB)
    set(platform xcb)
    # gtest_discover_tests puts the emulator before the listing and before
    # every case, so each case gets a display of its own.
    if(ORVATO_XVFB)
      set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
        "${ORVATO_XVFB_CASE}")
    endif()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
    TEST_LIST ${name}_TESTS)
  # gtest_discover_tests flattens list-valued properties, so the properties
  # are set by a file ctest includes after the discovered tests.
  set(env "QT_QPA_PLATFORM=${platform}"
          "ORVATO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          "ORVATO_BINARY_DIR=${CMAKE_BINARY_DIR}"
          "ASAN_OPTIONS=detect_leaks=0"
          "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")
  if(ORVATO_SYMBOLIZER)
    list(APPEND env "RTSAN_OPTIONS=halt_on_error=1 external_symbolizer_path=${ORVATO_SYMBOLIZER}")
  endif()
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    LABELS \"${labels}\" ENVIRONMENT \"${env}\" TIMEOUT 300 RUN_SERIAL ${serial}\n"
    "    SKIP_RETURN_CODE 77)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
  set_property(GLOBAL APPEND PROPERTY ORVATO_TEST_TARGETS ${name})
endfunction()

# `labelled_tests` builds every test target of this tree (the sanitizer trees
# build only that).
function(orvato_finish_tests)
  get_property(targets GLOBAL PROPERTY ORVATO_TEST_TARGETS)
  add_custom_target(labelled_tests)
  if(targets)
    add_dependencies(labelled_tests ${targets})
  endif()
endfunction()
