# orvato_add_gtest(<name> LABEL <folder> [LABELS asan tsan jack ...]
#                  SOURCES <files...> LIBS <targets...> [SERIAL] [XVFB]
#                  [STANDALONE] [SHARDS <n>])
#
# GoogleTest cases, discovered into CTest. Every case runs in its own process
# with a private HOME and XDG folders (tests/support), offscreen. LABEL names
# the source folder the test mirrors; extra LABELS such as asan or tsan put
# the test into the sanitizer trees too.
#
# Linking is most of a warm build, so the tests of one folder that run alike
# (the same labels, SERIAL, XVFB and ThreadSanitizer suppressions) share one
# executable: <name> is an object library (definitions, dependencies and
# properties set on it later still apply to its own sources only), and at the
# end of the folder its objects are linked into tests/<folder>_<n>_tests. The
# CTest names are the cases' own, so they do not change. Two tests that share
# a source file go into different executables. STANDALONE keeps a test in an
# executable of its own named <name> (one that another test runs, or one
# whose files clash with a neighbour's); ORVATO_GROUP_TESTS=OFF does so for
# all.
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

option(ORVATO_GROUP_TESTS "link a folder's alike tests into one executable" ON)

function(orvato_add_gtest name)
  cmake_parse_arguments(T "SERIAL;XVFB;STANDALONE" "LABEL;SHARDS" "LABELS;SOURCES;LIBS" ${ARGN})
  set(labels ${T_LABEL} ${T_LABELS})
  if(T_XVFB)
    list(APPEND labels xvfb)
  endif()
  if(ORVATO_ONLY_LABEL AND NOT ORVATO_ONLY_LABEL IN_LIST labels)
    return()
  endif()
  _orvato_count_cases(cases ${T_SOURCES})
  if(T_STANDALONE OR NOT ORVATO_GROUP_TESTS)
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} orvato_testmain)
    set_target_properties(${name} PROPERTIES ORVATO_TEST_CASES ${cases}
      ORVATO_TEST_SHARDS "${T_SHARDS}")
    _orvato_shards(shards ${name})
    _orvato_test_executable(${name} "${labels}" "${T_SERIAL}" "${T_XVFB}" ${shards})
    return()
  endif()

  add_library(${name} OBJECT ${T_SOURCES})
  target_link_libraries(${name} PUBLIC ${T_LIBS} orvato_testmain)
  # Compiled as the executable's own sources were, so the compiler cache
  # still holds them.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} BEFORE PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  set(files "")
  set(suppressions "")
  foreach(src IN LISTS T_SOURCES)
    get_filename_component(src "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND files "${src}")
    get_filename_component(dir "${src}" DIRECTORY)
    get_filename_component(base "${src}" NAME_WLE)
    foreach(header "${dir}/${base}.h" "${dir}/${base}_p.h" "${dir}/${base}.hpp")
      if(EXISTS "${header}")
        list(APPEND files "${header}")
      endif()
    endforeach()
    if(src MATCHES "\\.(c|cc|cpp|cxx)$" AND EXISTS "${src}")
      file(STRINGS "${src}" found REGEX "__tsan_default_suppressions")
      if(found)
        list(APPEND suppressions "${src}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  # What the object library compiles: its sources and the headers moc reads.
  set(objects "")
  foreach(file IN LISTS files)
    set(qt FALSE)
    if(NOT EXISTS "${file}")
      set(qt TRUE)
    else()
      file(STRINGS "${file}" found REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
      if(found)
        set(qt TRUE)
      endif()
    endif()
    if(qt OR file MATCHES "\\.(c|cc|cpp|cxx)$")
      list(APPEND objects "${file}")
    endif()
  endforeach()

  set(sorted ${labels})
  list(SORT sorted)
  string(MD5 key "${sorted}|${T_SERIAL}|${T_XVFB}|${suppressions}")
  set_property(DIRECTORY APPEND PROPERTY ORVATO_TEST_GROUP_KEYS ${key})
  set_property(DIRECTORY APPEND PROPERTY ORVATO_TEST_GROUP_${key} ${name})
  set_property(DIRECTORY PROPERTY ORVATO_TEST_GROUP_${key}_LABELS "${labels}")
  set_property(DIRECTORY PROPERTY ORVATO_TEST_GROUP_${key}_SERIAL ${T_SERIAL})
  set_property(DIRECTORY PROPERTY ORVATO_TEST_GROUP_${key}_XVFB ${T_XVFB})
  set_property(TARGET ${name} PROPERTY ORVATO_TEST_FILES "${objects}")
  set_target_properties(${name} PROPERTIES ORVATO_TEST_CASES ${cases}
    ORVATO_TEST_SHARDS "${T_SHARDS}")
  get_property(deferred DIRECTORY PROPERTY ORVATO_TEST_GROUPS_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY ORVATO_TEST_GROUPS_DEFERRED TRUE)
    cmake_language(DEFER CALL _orvato_link_test_groups)
  endif()
endfunction()

# Whether test `member` (an object library of this folder) has no compile
# settings of its own, so that its sources may be compiled by its group's
# batched target (_orvato_batch_test_group).
function(_orvato_plain_test out member)
  set(${out} FALSE PARENT_SCOPE)
  if(ORVATO_BATCH_SIZE LESS 2)
    return()
  endif()
  get_target_property(batch ${member} ORVATO_BATCH)
  if(NOT batch STREQUAL "batch-NOTFOUND" AND NOT batch)
    return()
  endif()
  get_directory_property(dir_defs COMPILE_DEFINITIONS)
  get_directory_property(dir_options COMPILE_OPTIONS)
  get_directory_property(dir_includes INCLUDE_DIRECTORIES)
  set(dir_options ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${dir_options})
  foreach(prop defs options includes)
    if(prop STREQUAL "defs")
      get_target_property(value ${member} COMPILE_DEFINITIONS)
    elseif(prop STREQUAL "options")
      get_target_property(value ${member} COMPILE_OPTIONS)
    else()
      get_target_property(value ${member} INCLUDE_DIRECTORIES)
    endif()
    if(NOT value)
      set(value "")
    endif()
    if(NOT "${value}" STREQUAL "${dir_${prop}}")
      return()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

# At the end of a folder: each group's object libraries into executables.
# A test that shares a file (a helper source, a header moc reads) with one
# already taken starts another, unless both are plain: their group's
# batched target then compiles the shared file once for both.
function(_orvato_link_test_groups)
  file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "[^A-Za-z0-9]+" "_" folder "${folder}")
  get_property(keys DIRECTORY PROPERTY ORVATO_TEST_GROUP_KEYS)
  list(REMOVE_DUPLICATES keys)
  set(count 0)
  foreach(key IN LISTS keys)
    get_property(members DIRECTORY PROPERTY ORVATO_TEST_GROUP_${key})
    get_property(labels DIRECTORY PROPERTY ORVATO_TEST_GROUP_${key}_LABELS)
    get_property(serial DIRECTORY PROPERTY ORVATO_TEST_GROUP_${key}_SERIAL)
    get_property(xvfb DIRECTORY PROPERTY ORVATO_TEST_GROUP_${key}_XVFB)
    set(groups "")
    foreach(member IN LISTS members)
      get_property(files TARGET ${member} PROPERTY ORVATO_TEST_FILES)
      _orvato_plain_test(plain ${member})
      set(placed FALSE)
      foreach(group IN LISTS groups)
        # A plain test clashes only with the files of the group's tests that
        # compile their own; any other test with every file of the group.
        if(plain)
          set(taken ${${group}_own_files})
        else()
          set(taken ${${group}_files})
        endif()
        set(clash FALSE)
        foreach(file IN LISTS files)
          if(file IN_LIST taken)
            set(clash TRUE)
            break()
          endif()
        endforeach()
        if(NOT clash)
          list(APPEND ${group}_members ${member})
          list(APPEND ${group}_files ${files})
          if(NOT plain)
            list(APPEND ${group}_own_files ${files})
          endif()
          set(placed TRUE)
          break()
        endif()
      endforeach()
      if(NOT placed)
        math(EXPR count "${count} + 1")
        set(group "${folder}_${count}_tests")
        list(APPEND groups ${group})
        set(${group}_members ${member})
        set(${group}_files ${files})
        set(${group}_own_files "")
        if(NOT plain)
          set(${group}_own_files ${files})
        endif()
      endif()
    endforeach()
    foreach(group IN LISTS groups)
      add_executable(${group})
      _orvato_batch_test_group(batched ${group} ${${group}_members})
      target_link_libraries(${group} PRIVATE ${${group}_members} ${batched})
      set_target_properties(${group} PROPERTIES LINKER_LANGUAGE CXX
        AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
      _orvato_shards(shards ${${group}_members})
      _orvato_test_executable(${group} "${labels}" "${serial}" "${xvfb}" ${shards})
    endforeach()
  endforeach()
endfunction()

# How many cases the sources define (TEST, TEST_F, TEST_P, TYPED_TEST
# lines; a parameterised test counts once), when whole runs are sharded.
function(_orvato_count_cases out)
  set(cases 0)
  if(ORVATO_CASES_PER_SHARD GREATER 0)
    foreach(src IN LISTS ARGN)
      get_filename_component(src "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      if(src MATCHES "\\.(c|cc|cpp|cxx)$" AND EXISTS "${src}")
        file(STRINGS "${src}" found REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
        list(LENGTH found n)
        math(EXPR cases "${cases} + ${n}")
      endif()
    endforeach()
  endif()
  set(${out} ${cases} PARENT_SCOPE)
endfunction()

# The parts a program's whole run takes: the SHARDS its tests give, plus one
# per ORVATO_CASES_PER_SHARD cases of the others; one when not sharding.
function(_orvato_shards out)
  set(shards 0)
  set(cases 0)
  foreach(member IN LISTS ARGN)
    get_property(given TARGET ${member} PROPERTY ORVATO_TEST_SHARDS)
    if(given)
      math(EXPR shards "${shards} + ${given}")
    else()
      get_property(n TARGET ${member} PROPERTY ORVATO_TEST_CASES)
      math(EXPR cases "${cases} + ${n}")
    endif()
  endforeach()
  if(ORVATO_CASES_PER_SHARD GREATER 0 AND cases GREATER 0)
    math(EXPR shards "${shards} + (${cases} + ${ORVATO_CASES_PER_SHARD} - 1) / ${ORVATO_CASES_PER_SHARD}")
  endif()
  if(NOT ORVATO_CASES_PER_SHARD GREATER 0 OR shards LESS 1)
    set(shards 1)
  endif()
  set(${out} ${shards} PARENT_SCOPE)
endfunction()

function(_orvato_test_executable name labels serial_flag xvfb shards)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(platform offscreen)
  if(xvfb)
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
  if(serial_flag)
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
  set(command ${CMAKE_BINARY_DIR}/tests/${name})
  if(xvfb AND ORVATO_XVFB)
    set(command ${ORVATO_XVFB_CASE} ${command})
  endif()
  if(serial)
    set(shards 1)
  endif()
  orvato_add_whole_run(${name} COMMAND ${command} LABELS ${labels} ENVIRONMENT ${env}
    SERIAL ${serial} SHARDS ${shards})
endfunction()

# orvato_add_whole_run(<program> COMMAND <command...> LABELS <labels...>
#                      ENVIRONMENT <VAR=value...> [SERIAL <bool>]
#                      [SHARDS <n>] [NOT_GTEST])
#
# The whole runs: every test program once, all its cases in one process in
# an order shuffled afresh each run (the seed is printed first), so a case
# that passes only after, before or without another shows. They live in a
# CTest tree of their own, <build>/whole-runs, beside the tree of single
# cases: `ctest --test-dir <build>/whole-runs` runs them; `ctest` in the
# build folder still runs each case alone. Written by orvato_finish_tests.
#
# Each run has its own TIMEOUT, which outranks ctest's --timeout (that
# only sets one for tests without it): a run that hangs is ended after
# ORVATO_WHOLE_RUN_TIMEOUT seconds, well past the longest run on two cores,
# and the tree's other runs go on.
#
# SHARDS n > 1 splits the program's cases into n runs, <program>/1 to
# <program>/n, by GoogleTest's own sharding (every case in exactly one
# part, each part shuffled), so that ctest -j runs a long program's parts
# side by side. NOT_GTEST: the command is run as it is (a fuzz target's
# replay).
set(ORVATO_WHOLE_RUN_TIMEOUT 600 CACHE STRING "seconds a whole run of a test program may take")

function(orvato_add_whole_run name)
  cmake_parse_arguments(W "NOT_GTEST" "SERIAL;SHARDS" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  set(serial FALSE)
  if(W_SERIAL)
    set(serial TRUE)
  endif()
  set(shards 1)
  if(W_SHARDS GREATER 1 AND NOT W_NOT_GTEST)
    set(shards ${W_SHARDS})
  endif()
  set(args "")
  set(skip "")
  if(NOT W_NOT_GTEST)
    set(args " --gtest_shuffle")
    set(skip " SKIP_RETURN_CODE 77")
  endif()
  string(REPLACE ";" "]==] [==[" command "${W_COMMAND}")
  foreach(index RANGE 1 ${shards})
    set(test ${name})
    set(env ${W_ENVIRONMENT})
    if(shards GREATER 1)
      set(test ${name}/${index})
      math(EXPR shard "${index} - 1")
      list(APPEND env GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${shard})
    endif()
    string(CONCAT run
      "add_test([==[${test}]==] [==[${command}]==]${args})\n"
      "set_tests_properties([==[${test}]==] PROPERTIES LABELS [==[${W_LABELS}]==]\n"
      "  ENVIRONMENT [==[${env}]==]\n"
      "  WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
      "  TIMEOUT ${ORVATO_WHOLE_RUN_TIMEOUT} RUN_SERIAL ${serial}${skip})\n")
    set_property(GLOBAL APPEND_STRING PROPERTY ORVATO_WHOLE_RUNS "${run}")
  endforeach()
  if(TARGET ${name})
    set_property(GLOBAL APPEND PROPERTY ORVATO_WHOLE_RUN_TARGETS ${name})
  endif()
endfunction()

# Defines `define` on `target` as the place of the built `program` relative to
# the build tree ("bin/render"); tests open it through dj::test::buildFile
# (tests/support/buildtree.h). An absolute path in a compile definition
# would make each clone's objects differ for the compiler cache.
function(orvato_define_program target define program)
  target_compile_definitions(${target} PRIVATE
    ${define}="$<PATH:RELATIVE_PATH,$<TARGET_FILE:${program}>,${CMAKE_BINARY_DIR}>")
  add_dependencies(${target} ${program})
endfunction()

# moc reads the headers a header includes, for the macros they define. CMake
# hands it the compiler's own include folders too, so it preprocesses the
# standard library behind every Qt header, which is most of its time; none of
# those macros changes what moc writes. The targets run moc through a script
# that drops those folders (project and Qt folders stay).
function(_orvato_moc_without_system_includes out)
  set(${out} "" PARENT_SCOPE)
  if(NOT TARGET Qt6::moc)
    return()
  endif()
  get_target_property(moc Qt6::moc IMPORTED_LOCATION)
  set(patterns "")
  foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    string(APPEND patterns "|\"-I${dir}\"")
  endforeach()
  if(NOT moc OR NOT patterns)
    return()
  endif()
  string(SUBSTRING "${patterns}" 1 -1 patterns)
  set(script ${CMAKE_BINARY_DIR}/moc-without-system-includes)
  file(CONFIGURE OUTPUT ${script} @ONLY CONTENT [[#!/bin/sh
# Written by CMake (cmake/OrvatoTesting.cmake): moc without the compiler's
# own include folders.
for arg do
  shift
  case "$arg" in
    @patterns@) continue ;;
  esac
  set -- "$@" "$arg"
done
exec "@moc@" "$@"
]])
  file(CHMOD ${script} FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${out} ${script} PARENT_SCOPE)
endfunction()

# AUTOMOC and AUTOUIC cost every target a step of about a second (a run of
# the compiler for moc's predefined macros, a scan of each source), and the
# step's output is not cached. Targets whose sources and their same-named
# headers carry no Q_OBJECT-like macro, no ui_*.h include and no explicit
# moc include have nothing for them to do: turned off there. A source that
# does not exist yet (generated) keeps them on.
function(orvato_skip_idle_autogen)
  _orvato_moc_without_system_includes(moc_script)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(skipped 0)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        continue()
      endif()
      get_target_property(moc ${target} AUTOMOC)
      get_target_property(uic ${target} AUTOUIC)
      if(NOT moc AND NOT uic)
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      set(needed FALSE)
      foreach(src IN LISTS sources)
        if(src MATCHES "^\\$<")
          continue()
        endif()
        get_filename_component(src "${src}" ABSOLUTE BASE_DIR "${source_dir}")
        if(src MATCHES "\\.ui$")
          set(needed TRUE)
          break()
        endif()
        if(NOT src MATCHES "\\.(c|cc|cpp|cxx|h|hh|hpp|hxx)$")
          continue()
        endif()
        get_source_file_property(skip "${src}" TARGET_DIRECTORY ${target} SKIP_AUTOGEN)
        if(skip)
          continue()
        endif()
        if(NOT EXISTS "${src}")
          set(needed TRUE)
          break()
        endif()
        get_filename_component(base_dir "${src}" DIRECTORY)
        get_filename_component(base "${src}" NAME_WLE)
        set(files "${src}")
        foreach(header "${base_dir}/${base}.h" "${base_dir}/${base}_p.h" "${base_dir}/${base}.hpp"
                       "${base_dir}/${base}.hh" "${base_dir}/${base}.hxx")
          if(EXISTS "${header}")
            list(APPEND files "${header}")
          endif()
        endforeach()
        foreach(file IN LISTS files)
          file(STRINGS "${file}" found LIMIT_COUNT 1
            REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|#include [<\"](ui_|moc_)|\\.moc[>\"]")
          if(found)
            set(needed TRUE)
            break()
          endif()
        endforeach()
        if(needed)
          break()
        endif()
      endforeach()
      if(NOT needed)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
        math(EXPR skipped "${skipped} + 1")
      elseif(moc AND moc_script)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${moc_script})
      endif()
    endforeach()
  endwhile()
  message(STATUS "AUTOMOC/AUTOUIC off for ${skipped} targets with nothing to process")
endfunction()

# `labelled_tests` builds every test target of this tree (the sanitizer trees
# build only that).
function(orvato_finish_tests)
  get_property(targets GLOBAL PROPERTY ORVATO_TEST_TARGETS)
  add_custom_target(labelled_tests)
  if(targets)
    add_dependencies(labelled_tests ${targets})
  endif()
  # `whole_run_programs` builds what the whole runs start (and, through
  # their dependencies, the programs they run), not the benchmarks, nor the
  # fuzz targets' replays, which the AddressSanitizer tree builds and runs.
  get_property(whole GLOBAL PROPERTY ORVATO_WHOLE_RUN_TARGETS)
  add_custom_target(whole_run_programs)
  if(whole)
    add_dependencies(whole_run_programs ${whole})
  endif()
  get_property(runs GLOBAL PROPERTY ORVATO_WHOLE_RUNS)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/whole-runs/CTestTestfile.cmake @ONLY
    CONTENT "# Written by CMake (cmake/OrvatoTesting.cmake): each test program run whole.\n@runs@")
endfunction()
