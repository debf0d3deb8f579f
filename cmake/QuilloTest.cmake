# quillo_add_test(NAME SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [TIMEOUT s] [WRAPPER cmd ...])
# One Qt Test executable registered with CTest. Widget tests run headless. WRAPPER runs the test
# through a command (for example a private session bus) that gets the test's path last.
# In the Windows build the program is built and listed for the Linux build's CTest, which runs it
# under Wine as win_NAME with the label "windows" (tests/windows).
# With QUILLO_TEST_ALONE on, CTest also runs NAME_alone (label "alone"): every test function of the
# program in a process of its own (tests/support/each-function.sh), so that a function needing
# another's state fails, and a hang or time-out fails its function only.
option(QUILLO_TEST_ALONE "Also run every test function alone, in a process of its own" OFF)
function(quillo_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;WRAPPER" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS} quillo_test_support)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(WIN32)
    quillo_add_windows_test(${name} TIMEOUT ${T_TIMEOUT} ENV ${T_ENV})
    return()
  endif()
  if(T_WRAPPER)
    add_test(NAME ${name} COMMAND ${T_WRAPPER} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLO_BUILD_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
  if(QUILLO_TEST_ALONE)
    add_test(NAME ${name}_alone
      COMMAND ${PROJECT_SOURCE_DIR}/tests/support/each-function.sh --timeout ${T_TIMEOUT} -- ${T_WRAPPER} $<TARGET_FILE:${name}>)
    # Each function pays the program's start again: a generous bound for the whole.
    math(EXPR alone_timeout "${T_TIMEOUT} * 12")
    set_tests_properties(${name}_alone PROPERTIES
      TIMEOUT ${alone_timeout}
      LABELS "alone;${T_LABELS}"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLO_BUILD_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
  endif()
endfunction()

# quillo_add_windows_test(NAME TIMEOUT s [ENV VAR=value ...])
# Lists a test program of the Windows build; tests/windows writes the list out for CTest.
function(quillo_add_windows_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "ENV" ${ARGN})
  add_dependencies(quillo_windows_tests ${name})
  # Wine adds a few seconds to every start.
  math(EXPR timeout "${T_TIMEOUT} + 120")
  string(CONCAT entry
    "add_test(win_${name} \"\${wine_runner}\" \"$<TARGET_FILE:${name}>\")\n"
    "set_tests_properties(win_${name} PROPERTIES LABELS windows TIMEOUT ${timeout}\n"
    "  WORKING_DIRECTORY \"$<TARGET_FILE_DIR:${name}>\"\n"
    "  ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;${T_ENV};\${wine_env}\")\n")
  set_property(GLOBAL APPEND_STRING PROPERTY QUILLO_WINDOWS_TESTS "${entry}")
endfunction()

# quillo_add_nakama_run(NAME [TIMEOUT s]): the test program NAME once more, against Nakama with
# Quillo's module, its PostgreSQL and the gateway (QUILLO_TEST_SERVICE=nakama, label "nakama").
# Without a Nakama binary in QUILLO_NAKAMA_BIN the run reports itself skipped, never passed.
function(quillo_add_nakama_run name)
  cmake_parse_arguments(T "" "TIMEOUT" "" ${ARGN})
  if(NOT TARGET quillo_nakama_module)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name}_nakama COMMAND ${name})
  set_tests_properties(${name}_nakama PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "nakama"
    SKIP_RETURN_CODE 77
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLO_BUILD_DIR=${CMAKE_BINARY_DIR};QUILLO_TEST_SERVICE=nakama")
endfunction()
