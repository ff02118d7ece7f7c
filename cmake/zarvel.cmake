# Shared helpers for the layer folders.
#
# The environment of every test: a test that makes no store of its own
# (tests/support/test_store.h) reads an empty one in the build directory, never the
# store of the user who runs the tests. Each property holds one value, since
# gtest_discover_tests passes a list property on as separate arguments.
set(ZARVEL_TEST_PROPERTIES
    ENVIRONMENT "ZARVEL_BUILD_DIR=${CMAKE_BINARY_DIR}"
    ENVIRONMENT_MODIFICATION "ZARVEL_STORE=set:${CMAKE_BINARY_DIR}/test-default-store.db")

# zarvel_layer(NAME [RECURSE] DEPS...) builds every *.cpp of the calling folder
# (with RECURSE: and of its subfolders) that is not a test (*_test.cpp) and not a
# program entry (*_main.cpp) into the static library NAME, and every *_test.cpp
# into the test program NAME_tests, registered with ctest (only with
# ZARVEL_BUILD_TESTS). A folder with nothing but tests or headers still gets its
# library target.
function(zarvel_layer name)
  cmake_parse_arguments(L "RECURSE" "" "" ${ARGN})
  if(L_RECURSE)
    file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  set(_deps ${L_UNPARSED_ARGUMENTS})
  set(_lib "")
  set(_tests "")
  foreach(_f ${_all})
    get_filename_component(_n ${_f} NAME)
    if(_n MATCHES "_test\\.cpp$")
      list(APPEND _tests ${_f})
    elseif(NOT _n MATCHES "_main\\.cpp$")
      list(APPEND _lib ${_f})
    endif()
  endforeach()
  if(_lib)
    add_library(${name} STATIC ${_lib})
    target_link_libraries(${name} PUBLIC ${_deps})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${_deps})
  endif()
  if(_tests AND ZARVEL_BUILD_TESTS)
    add_executable(${name}_tests ${_tests})
    target_link_libraries(${name}_tests PRIVATE ${name} test_support GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES ${ZARVEL_TEST_PROPERTIES})
  endif()
endfunction()

# zarvel_program(NAME SOURCES... LIBS libs... [NO_INSTALL]) builds the program
# NAME into build/bin, records it for the end-to-end tests and installs it into
# CMAKE_INSTALL_BINDIR (NO_INSTALL: a helper of the tests or an example). An
# installed program finds libzvapi through $ORIGIN/../LIBDIR, never through the
# build directory; its man page is man/NAME.1.scd (man/CMakeLists.txt checks
# that every installed program has one).
function(zarvel_program name)
  cmake_parse_arguments(P "NO_INSTALL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZARVEL_PROGRAMS ${name})
  if(NOT P_NO_INSTALL)
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set_property(GLOBAL APPEND PROPERTY ZARVEL_INSTALLED_PROGRAMS ${name})
  endif()
endfunction()

# zarvel_rerun(NAME TARGET FILTER [VAR=VALUE...]) runs the tests FILTER of the
# test program TARGET once more as the one ctest entry NAME, with the variables
# given: the same tests over another transport or on another store, without
# building anything again.
function(zarvel_rerun name target filter)
  if(NOT TARGET ${target})
    return()
  endif()
  add_test(NAME ${name} COMMAND ${target} --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "ZARVEL_BUILD_DIR=${CMAKE_BINARY_DIR};${ARGN}"
    ENVIRONMENT_MODIFICATION "ZARVEL_STORE=set:${CMAKE_BINARY_DIR}/test-default-store.db")
endfunction()

# zarvel_postgres_rerun(NAME TARGET FILTER SHARDS) runs the tests FILTER of the
# test program TARGET once more on the test cluster of the fixture "postgres"
# (ZARVEL_POSTGRES_DIR, tests/CMakeLists.txt), as SHARDS ctest entries
# NAME.0, NAME.1, ... that share the tests out (gtest sharding) and run side by
# side; each is skipped (77) where the fixture could make no cluster.
function(zarvel_postgres_rerun name target filter shards)
  if(NOT TARGET ${target})
    return()
  endif()
  math(EXPR _last "${shards} - 1")
  foreach(_i RANGE ${_last})
    add_test(NAME ${name}.${_i}
             COMMAND sh ${CMAKE_SOURCE_DIR}/tests/support/with_postgres.sh ${ZARVEL_POSTGRES_DIR}
                     $<TARGET_FILE:${target}> --gtest_filter=${filter})
    set_tests_properties(${name}.${_i} PROPERTIES
      FIXTURES_REQUIRED postgres
      SKIP_RETURN_CODE 77
      ENVIRONMENT "ZARVEL_BUILD_DIR=${CMAKE_BINARY_DIR};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${_i}"
      ENVIRONMENT_MODIFICATION "ZARVEL_STORE=set:${CMAKE_BINARY_DIR}/test-default-store.db")
  endforeach()
endfunction()
