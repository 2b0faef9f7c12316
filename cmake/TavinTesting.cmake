# tavin_add_test(<name> LABEL <unit|gui|gl|e2e> SOURCES ... LIBS ... [QT] [RESOURCE_LOCK <name>]
#                [PASS_REGULAR_EXPRESSION <regex>])
# Builds one GoogleTest binary and registers its cases with CTest under the label, and a binary
# with the Qt main once more whole (<name>.whole, labels <label> and whole). QT gives
# an e2e or unit binary the QApplication main; RESOURCE_LOCK keeps its cases from running
# beside others that take the same lock (fixed ports). PASS_REGULAR_EXPRESSION makes a case pass
# by its output alone (for a case that shows a sanitizer still reports).
# gl tests draw on Xvfb's screen (xcb platform); all others run on the offscreen platform without GLX.
include(GoogleTest)
function(tavin_add_test name)
  if(NOT TAVIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "QT" "LABEL;RESOURCE_LOCK;PASS_REGULAR_EXPRESSION" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  # Every test binary of a kind reuses one precompiled header (see testing/CMakeLists.txt), which
  # GCC takes only when the code model matches: Qt gives its users -fPIC, so every test has it.
  target_compile_options(${name} PRIVATE -fPIC)
  set(event_loop FALSE)
  if(T_QT OR T_LABEL STREQUAL "gui" OR T_LABEL STREQUAL "gl")
    set(event_loop TRUE)
  endif()
  if(event_loop)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE tavin_qt_test_main)
    target_precompile_headers(${name} REUSE_FROM tavin_qt_tests_pch)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    target_precompile_headers(${name} REUSE_FROM tavin_unit_tests_pch)
  endif()
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  # Each kind's environment goes through env as the tests' launcher (so it applies to test discovery
  # too; a test list also keeps only one ENVIRONMENT entry).
  if(T_LABEL STREQUAL "gl")
    # Mesa's driver keeps allocations in its globals until exit and would be unloaded before the
    # leak check runs; these binaries never unload a library (testing/KeepModulesLoaded.cpp), so
    # the leak check stays on for the tests that draw with OpenGL.
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/testing/KeepModulesLoaded.cpp)
    target_link_options(${name} PRIVATE -Wl,--export-dynamic-symbol=dlclose)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;QT_QPA_PLATFORM=xcb")
  else()
    # The offscreen platform opens a GLX context whenever DISPLAY is set (xvfb-run sets it), which
    # loads Mesa's driver and its allocations into every window test and every program a test
    # starts. Without GLX nothing of the GL driver is loaded, so leak checks stay on and see only
    # what this project and Qt allocate.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
                          "env;QT_QPA_PLATFORM=offscreen;QT_QPA_OFFSCREEN_NO_GLX=1")
  endif()
  # An empty value would drop out of the property list and shift the ones after it.
  set(properties LABELS ${T_LABEL} TIMEOUT 120)
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_PASS_REGULAR_EXPRESSION)
    list(APPEND properties PASS_REGULAR_EXPRESSION "${T_PASS_REGULAR_EXPRESSION}")
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
  # A binary whose cases share one event loop runs once more as one process, as a developer runs
  # it: a timer or queued call that outlives its case reaches into the next one only so. (The
  # binaries without an event loop are mostly waits on sockets; running them twice would add
  # about as much again to CI.) A binary that passes by its output alone (a leak reported on
  # purpose) has nothing to add. The label "whole" lets a quick local run leave these out
  # (ctest -LE whole).
  if(event_loop AND NOT T_PASS_REGULAR_EXPRESSION)
    add_test(NAME ${name}.whole COMMAND ${name})
    set_property(TEST ${name}.whole PROPERTY LABELS ${T_LABEL} whole)
    set_property(TEST ${name}.whole PROPERTY TIMEOUT 900)
    if(T_RESOURCE_LOCK)
      set_property(TEST ${name}.whole PROPERTY RESOURCE_LOCK ${T_RESOURCE_LOCK})
    endif()
  endif()
endfunction()

# tavin_add_fuzzer(<name> SOURCES ... LIBS ...): a libFuzzer target, built only with TAVIN_FUZZ.
# Its seed corpus lives in a folder named after it (without "fuzz_") under fuzz/corpus/.
function(tavin_add_fuzzer name)
  if(NOT TAVIN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
endfunction()

# tavin_add_test_areas(<prefix> <tests_dir> LIBS ...): one test binary per sub-folder of
# <tests_dir>, named <prefix>_<folder>_tests. A file LABEL in the folder gives its CTest
# label (unit, gui, gl or e2e; unit when absent). A file QT gives the binary the QApplication
# main; a file RESOURCE_LOCK names a CTest resource lock its cases take.
function(tavin_add_test_areas prefix tests_dir)
  cmake_parse_arguments(A "" "" "LIBS;DEPENDS" ${ARGN})
  file(GLOB areas LIST_DIRECTORIES true ${tests_dir}/*)
  foreach(area_dir ${areas})
    if(NOT IS_DIRECTORY ${area_dir})
      continue()
    endif()
    get_filename_component(area ${area_dir} NAME)
    file(GLOB sources CONFIGURE_DEPENDS ${area_dir}/*.cpp)
    if(NOT sources)
      continue()
    endif()
    set(label unit)
    if(EXISTS ${area_dir}/LABEL)
      file(STRINGS ${area_dir}/LABEL label LIMIT_COUNT 1)
    endif()
    set(extra "")
    if(EXISTS ${area_dir}/QT)
      list(APPEND extra QT)
    endif()
    if(EXISTS ${area_dir}/RESOURCE_LOCK)
      file(STRINGS ${area_dir}/RESOURCE_LOCK lock LIMIT_COUNT 1)
      list(APPEND extra RESOURCE_LOCK ${lock})
    endif()
    tavin_add_test(${prefix}_${area}_tests LABEL ${label} SOURCES ${sources} LIBS ${A_LIBS} DEPENDS ${A_DEPENDS} ${extra})
    if(TARGET ${prefix}_${area}_tests)
      target_include_directories(${prefix}_${area}_tests PRIVATE ${tests_dir} ${area_dir})
      # Absolute, because ccache's base-dir rewriting makes __FILE__ relative.
      target_compile_definitions(${prefix}_${area}_tests PRIVATE TEST_SOURCE_DIR="${area_dir}")
    endif()
  endforeach()
endfunction()
