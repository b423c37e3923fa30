# Fails when a CTest name is one a developer cannot type back: a value dump that gtest's
# printer appends (its bytes are addresses, new on every listing), a space, a name given
# twice, or a parameterised case left with gtest's default name, its row index.
# cmake -DCTEST=<ctest> -DBUILD_DIR=<build tree> -P test_names.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} -N
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${status}):\n${listing}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
set(bad "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *Test +#[0-9]+: (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  if(name MATCHES "[ #]|GetParam|TypeParam")
    string(APPEND bad "  not a plain gtest name: ${name}\n")
  elseif(name MATCHES "/[0-9]+$")
    string(APPEND bad "  named by its index (give the instantiation a name generator): ${name}\n")
  endif()
  if(name IN_LIST names)
    string(APPEND bad "  listed twice: ${name}\n")
  endif()
  list(APPEND names "${name}")
endforeach()

list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "ctest -N listed no tests:\n${listing}")
endif()
if(bad)
  message(FATAL_ERROR "test names that will not do:\n${bad}")
endif()
message(STATUS "${count} test names, each plain and listed once")
