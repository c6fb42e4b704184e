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

set(VESK_PCH_TEST
  <memory> <QtTest> <QDir> <QFile> <QTemporaryDir> <QSignalSpy> <QImage> <QPainter>
  <QApplication> <QWidget> <QMenu> <QLabel> <QComboBox> <QLineEdit>)

set(VESK_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "QT_ENABLE_HIGHDPI_SCALING=0"
  "QT_MEDIA_BACKEND=gstreamer"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1:detect_stack_use_after_return=0"
  "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/sanitizers/lsan.supp:print_suppressions=0")

# Every tests/tst_*.cpp is one QtTest executable linked against the given libraries.
# Files named tests/testutil_*.cpp/.h are shared helpers, compiled once into a small library
# that every test of the folder links.
function(vesk_tests)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_*.cpp)
  file(GLOB _helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/testutil_*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/testutil_*.h)
  set(_links ${ARG_LINKS} Qt6::Test)
  get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  # A test is a single file: its header parse is only saved when the folder's tests share one
  # precompiled header, built once by this otherwise empty target.
  set(_pch ${_folder}_testpch)
  add_library(${_pch} OBJECT ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(${_pch} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${_pch} PRIVATE ${_links})
  target_precompile_headers(${_pch} PRIVATE ${VESK_PCH_TEST})
  set_target_properties(${_pch} PROPERTIES AUTOMOC OFF)
  if(_helpers)
    set(_util ${_folder}_testutil)
    add_library(${_util} STATIC ${_helpers})
    target_include_directories(${_util} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${_util} PUBLIC ${_links})
    target_precompile_headers(${_util} REUSE_FROM ${_pch})
    list(PREPEND _links ${_util})
  endif()
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    add_executable(${_n} ${_t})
    target_include_directories(${_n} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${_n} PRIVATE ${_links})
    target_precompile_headers(${_n} REUSE_FROM ${_pch})
    add_test(NAME ${_n} COMMAND ${_n})
    set_tests_properties(${_n} PROPERTIES ENVIRONMENT "${VESK_TEST_ENV};VESK_FIXTURES=${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures"
                                          TIMEOUT 600)
  endforeach()
endfunction()

# A fuzz target: tools/fuzz/fuzz_<name>.cpp defines LLVMFuzzerTestOneInput.
# Always built as a replay program over its corpus and saved crashes (run by ctest);
# with VESK_LIBFUZZER also as a real libFuzzer binary for tools/fuzz.sh.
function(vesk_fuzzer name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  set(_src ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_${name}.cpp)
  if(NOT TARGET fuzz_replay_main)
    add_library(fuzz_replay_main OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cpp)
  endif()
  add_executable(fuzz_${name}_replay ${_src})
  target_link_libraries(fuzz_${name}_replay PRIVATE fuzz_replay_main ${ARG_LINKS})
  add_test(NAME fuzz_replay_${name}
           COMMAND ${CMAKE_COMMAND} -DREPLAY=$<TARGET_FILE:fuzz_${name}_replay> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/replay_${name}
                   -DCORPUS=${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name} -DCRASHES=${CMAKE_CURRENT_SOURCE_DIR}/crashes/${name}
                   -P ${PROJECT_SOURCE_DIR}/cmake/FuzzReplay.cmake)
  set_tests_properties(fuzz_replay_${name} PROPERTIES ENVIRONMENT "${VESK_TEST_ENV}" TIMEOUT 600)
  if(VESK_LIBFUZZER)
    add_executable(fuzz_${name} ${_src})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LINKS})
  endif()
endfunction()
