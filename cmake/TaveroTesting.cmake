find_package(GTest REQUIRED)
include(GoogleTest)

# Tests are listed after the build, when ctest first runs them, so test binaries
# never have to start at build time.
set(TAVERO_TEST_TIMEOUT 120)

# tavero_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [SERIAL] [NO_MAIN]
#                 [SERIAL_TESTS <gtest filter>] [SLOW_TESTS <gtest filter>])
# NO_MAIN: the sources bring their own main (which runs RUN_ALL_TESTS), for
# tests that need something set up once per process first.
# SERIAL_TESTS: the tests matching this filter run alone (RUN_SERIAL), the
# rest in parallel: for tests that time the GUI thread, which other tests
# running beside them on every core would hold up.
# SLOW_TESTS: the tests matching this filter take seconds (large transfers,
# long probes); they carry the label "slow" instead of LABELS, so a run by
# label (-L core) stays quick while a full run still has them. Slow tests
# that also match SERIAL_TESTS run alone under the label "slow" only.
function(tavero_add_test name)
  cmake_parse_arguments(T "SERIAL;NO_MAIN" "SERIAL_TESTS;SLOW_TESTS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tavero_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  set(props TIMEOUT ${TAVERO_TEST_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(T_SLOW_TESTS)
    set(slow_props TIMEOUT ${TAVERO_TEST_TIMEOUT} LABELS slow)
    # Slow tests of a binary with serial ones are timing probes too.
    if(T_SERIAL OR T_SERIAL_TESTS)
      list(APPEND slow_props RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
      TEST_FILTER "${T_SLOW_TESTS}" PROPERTIES ${slow_props})
  endif()
  if(T_SERIAL_TESTS)
    set(rest "${T_SERIAL_TESTS}")
    if(T_SLOW_TESTS)
      string(APPEND rest ":${T_SLOW_TESTS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
      TEST_FILTER "-${rest}" PROPERTIES ${props})
    set(serial "${T_SERIAL_TESTS}")
    if(T_SLOW_TESTS)
      string(APPEND serial "-${T_SLOW_TESTS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
      TEST_FILTER "${serial}" PROPERTIES ${props} RUN_SERIAL TRUE)
  elseif(T_SLOW_TESTS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
      TEST_FILTER "-${T_SLOW_TESTS}" PROPERTIES ${props})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
      PROPERTIES ${props})
  endif()
endfunction()
