# One static library per folder: every .cpp/.h directly in the folder belongs to it.
function(vesk_library name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  vesk_unity(${name})
endfunction()

# A library's files compiled a few to a unit: Qt's headers are most of what every file parses.
function(vesk_unity name)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${VESK_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# ctest's limit on one test is a hang guard only: the slowest tests take minutes in the sanitized
# build, and a two-core machine shared with other work takes several times that.
set(VESK_TEST_TIMEOUT 1800)

set(VESK_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "QT_ENABLE_HIGHDPI_SCALING=0"
  "QT_MEDIA_BACKEND=gstreamer"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1:detect_stack_use_after_return=0"
  "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/sanitizers/lsan.supp:print_suppressions=0")

# Every tests/tst_*.cpp is one QtTest test, run by ctest under its file name in a process of its
# own; the tests of a folder are linked into one program (<folder>_tests, see TestRegistry.h), so
# a build links one test program per folder instead of one per file.
# Files named tests/testutil_*.cpp/.h are shared helpers, compiled once into a small library
# that every test of the folder links.
function(vesk_tests)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_*.cpp)
  file(GLOB _helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/testutil_*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/testutil_*.h)
  set(_links ${ARG_LINKS} Qt6::Test)
  get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  # The code under test keeps the build's optimisation; the tests' own code needs none of it and
  # compiles a quarter faster unoptimised.
  set(_testopt $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O0>)
  if(_helpers)
    set(_util ${_folder}_testutil)
    add_library(${_util} STATIC ${_helpers})
    target_include_directories(${_util} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests PRIVATE ${PROJECT_SOURCE_DIR}/cmake)
    target_link_libraries(${_util} PUBLIC ${_links})
    target_compile_options(${_util} PRIVATE ${_testopt})
    list(PREPEND _links ${_util})
  endif()
  set(_exe ${_folder}_tests)
  # A test file's classes need nothing from its includes to be moc'ed, and moc given the target's
  # include paths reads all of Qt's headers for each file: seconds per file instead of a few ms.
  # Nor does moc see the compiler's defines, so a test's slots stand outside any #if.
  set(_mocdir ${CMAKE_CURRENT_BINARY_DIR}/${_exe}_moc)
  file(MAKE_DIRECTORY ${_mocdir})
  set(_mocs "")
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    add_custom_command(OUTPUT ${_mocdir}/${_n}.moc
                       COMMAND Qt6::moc ${_t} -o ${_mocdir}/${_n}.moc
                       DEPENDS ${_t} Qt6::moc
                       COMMENT "Moc ${_n}.cpp" VERBATIM)
    list(APPEND _mocs ${_mocdir}/${_n}.moc)
  endforeach()
  set(_main ${PROJECT_SOURCE_DIR}/cmake/TestMain.cpp)
  # Every folder above platform reads files through the roots of the core.
  if(NOT _folder STREQUAL "platform")
    list(APPEND _main ${PROJECT_SOURCE_DIR}/cmake/TestRoots.cpp)
  endif()
  add_executable(${_exe} ${_tests} ${_mocs} ${_main})
  # Most of a test file's compile time is Qt's headers and what they instantiate, the same for
  # every file: the folder's test files are compiled several to a unit, which makes the test
  # programs a third of what they cost one file at a time. A precompiled header saves GCC nothing
  # then: it reads all of it (250 MB) for every unit, as long as parsing what a file includes.
  # Names a test file defines for itself (helpers, fixtures, prompters) are seen by the files
  # compiled after it: a file whose names are also another's keeps them in a namespace of its own.
  set_target_properties(${_exe} PROPERTIES AUTOMOC OFF UNITY_BUILD ${VESK_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8)
  target_include_directories(${_exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${_mocdir} ${PROJECT_SOURCE_DIR}/cmake)
  target_link_libraries(${_exe} PRIVATE ${_links})
  # GCC warns of a class with a field of a file's own (anonymous) type only where the file is
  # included, as every test file now is.
  # Clang reads a precompiled header in a fraction of the time the headers take to parse; GCC's is
  # as slow to read as the headers (see above).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_precompile_headers(${_exe} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/TestRegistry.h)
    target_compile_options(${_exe} PRIVATE ${_testopt})
  else()
    target_compile_options(${_exe} PRIVATE ${_testopt} -include ${PROJECT_SOURCE_DIR}/cmake/TestRegistry.h
                                           $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    add_test(NAME ${_n} COMMAND ${_exe} ${_n})
    set_tests_properties(${_n} PROPERTIES ENVIRONMENT "${VESK_TEST_ENV};VESK_FIXTURES=${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures"
                                          TIMEOUT ${VESK_TEST_TIMEOUT})
  endforeach()
endfunction()

# A fuzz target: tools/fuzz/fuzz_<name>.cpp defines LLVMFuzzerTestOneInput.
# Always linked into the one replay program over every target's corpus and saved crashes (run by
# ctest, one test per target; vesk_fuzz_replay_program() makes it once all are declared);
# with VESK_LIBFUZZER also as a real libFuzzer binary for tools/fuzz.sh. WORKER: the target tries
# pages in the layout worker this build makes (the replay is told where it is with the tests).
function(vesk_fuzzer name)
  cmake_parse_arguments(ARG "WORKER" "" "LINKS" ${ARGN})
  set(_src ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_${name}.cpp)
  set_property(GLOBAL APPEND PROPERTY VESK_FUZZ_TARGETS ${name})
  set_property(GLOBAL APPEND PROPERTY VESK_FUZZ_SOURCES ${_src})
  set_property(GLOBAL APPEND PROPERTY VESK_FUZZ_LINKS ${ARG_LINKS})
  add_test(NAME fuzz_replay_${name}
           COMMAND ${CMAKE_COMMAND} -DREPLAY=$<TARGET_FILE:fuzz_replay> -DTARGET=${name} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/replay_${name}
                   -DCORPUS=${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name} -DCRASHES=${CMAKE_CURRENT_SOURCE_DIR}/crashes/${name}
                   -P ${PROJECT_SOURCE_DIR}/cmake/FuzzReplay.cmake)
  set_tests_properties(fuzz_replay_${name} PROPERTIES ENVIRONMENT "${VESK_TEST_ENV}" TIMEOUT ${VESK_TEST_TIMEOUT})
  if(VESK_LIBFUZZER)
    add_executable(fuzz_${name} ${_src})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LINKS})
    if(ARG_WORKER)
      add_dependencies(fuzz_${name} vesk-layout-worker)
      target_compile_definitions(fuzz_${name} PRIVATE VESK_LAYOUT_WORKER="$<TARGET_FILE:vesk-layout-worker>")
    endif()
  endif()
endfunction()

function(vesk_fuzz_replay_program)
  get_property(_names GLOBAL PROPERTY VESK_FUZZ_TARGETS)
  get_property(_sources GLOBAL PROPERTY VESK_FUZZ_SOURCES)
  get_property(_links GLOBAL PROPERTY VESK_FUZZ_LINKS)
  list(REMOVE_DUPLICATES _links)
  set(_decl "")
  set(_rows "")
  foreach(_n ${_names})
    string(APPEND _decl "extern \"C\" int vesk_fuzz_${_n}(const uint8_t*, size_t);\n")
    string(APPEND _rows "    {\"${_n}\", vesk_fuzz_${_n}},\n")
  endforeach()
  # The replay checks what the target checks except time: a replay runs among the tests on a
  # machine that may be loaded, where only the fuzzer's own run holds a target to its allowance.
  # The targets are compiled several to a unit, as the tests are: each in a namespace of its own,
  # after every header the unit's targets include, so their own includes add nothing inside it.
  if(VESK_UNITY_BUILD)
    set(_batch 7)
  else()
    set(_batch 1)
  endif()
  list(LENGTH _names _count)
  set(_units "")
  set(_i 0)
  while(_i LESS _count)
    math(EXPR _unit "${_i} / ${_batch}")
    set(_head "#define VESK_FUZZ_REPLAY 1\n")
    set(_body "")
    set(_j 0)
    while(_j LESS _batch AND _i LESS _count)
      list(GET _names ${_i} _n)
      list(GET _sources ${_i} _src)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_src})
      file(STRINGS ${_src} _includes REGEX "^#include ")
      foreach(_inc ${_includes})
        string(APPEND _head "${_inc}\n")
      endforeach()
      string(APPEND _body "#define LLVMFuzzerTestOneInput vesk_fuzz_${_n}\nnamespace vesk_fuzz_${_n}_cpp {\n#include \"${_src}\"\n}\n#undef LLVMFuzzerTestOneInput\n")
      math(EXPR _i "${_i} + 1")
      math(EXPR _j "${_j} + 1")
    endwhile()
    set(_file ${CMAKE_CURRENT_BINARY_DIR}/replay/fuzz_replay_unit_${_unit}.cpp)
    file(CONFIGURE OUTPUT ${_file} CONTENT "${_head}${_body}")
    list(APPEND _units ${_file})
  endwhile()
  set(_table ${CMAKE_CURRENT_BINARY_DIR}/replay/fuzz_replay_targets.cpp)
  file(CONFIGURE OUTPUT ${_table} CONTENT "#include <cstddef>\n#include <cstdint>\n${_decl}
struct FuzzTarget {\n    const char* name;\n    int (*entry)(const uint8_t*, size_t);\n};
extern const FuzzTarget kFuzzTargets[] = {\n${_rows}};
extern const size_t kFuzzTargetCount = sizeof(kFuzzTargets) / sizeof(kFuzzTargets[0]);\n")
  add_executable(fuzz_replay ${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cpp ${_table} ${_units})
  target_include_directories(fuzz_replay PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(fuzz_replay PRIVATE ${_links})
endfunction()
