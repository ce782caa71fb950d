# The BattleTest package as another project meets it (cmake -P, run by
# CTest): installs BUILD_DIR into a fresh prefix, checks what was installed,
# then configures, builds and runs a copy of the example consumer
# (EXAMPLE_DIR) with CMAKE_PREFIX_PATH naming that prefix and nothing else of
# this tree. The work happens in a new folder under the system's temporary
# folder (names with a blank, as users' paths may have), removed at the end.
cmake_minimum_required(VERSION 3.25)

foreach(variable IN ITEMS BUILD_DIR SOURCE_DIR EXAMPLE_DIR LIBDIR BINDIR GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "install_and_consume: -D${variable}=... is missing")
  endif()
endforeach()

set(temporary_root "$ENV{TMPDIR}")
if(temporary_root STREQUAL "")
  set(temporary_root /tmp)
endif()
string(RANDOM LENGTH 12 suffix)
set(work "${temporary_root}/battle test package ${suffix}")
file(MAKE_DIRECTORY "${work}")
set(prefix "${work}/install prefix")
set(example "${work}/kestrel tests")
set(example_build "${work}/kestrel build")

# Ends the test with `message`, after removing the work folder.
function(fail message)
  file(REMOVE_RECURSE "${work}")
  message(FATAL_ERROR "install_and_consume: ${message}")
endfunction()

# Runs a command; fails with its output unless it exits with 0.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("${what} failed (${status}):\n${out}\n${err}")
  endif()
endfunction()

# Fails when the file names this tree or this build.
function(expect_no_tree_paths file)
  file(READ "${file}" text)
  foreach(folder IN ITEMS "${SOURCE_DIR}" "${BUILD_DIR}")
    string(FIND "${text}" "${folder}" at)
    if(NOT at EQUAL -1)
      fail("${file} names ${folder}")
    endif()
  endforeach()
endfunction()

# ---------------------------------------------------------------- install
run_step("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# Exactly the headers, the two libraries (and the XML escaper they link), the
# campaign and replay programs and the package files.
file(GLOB_RECURSE headers RELATIVE "${SOURCE_DIR}/common_libs/test_framework/include"
    "${SOURCE_DIR}/common_libs/test_framework/include/*.hpp")
file(GLOB_RECURSE runner_headers RELATIVE "${SOURCE_DIR}/common_libs/unit_runner/include"
    "${SOURCE_DIR}/common_libs/unit_runner/include/*.hpp")
list(APPEND headers ${runner_headers})
list(TRANSFORM headers PREPEND "include/")
file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
set(package "${LIBDIR}/cmake/BattleTest")
set(expected ${headers}
    "${LIBDIR}/libbattle_test.a" "${LIBDIR}/libunit_runner.a" "${LIBDIR}/libxml_text.a" "${BINDIR}/battle_campaign" "${BINDIR}/battle_replay"
    "${package}/BattleTestConfig.cmake" "${package}/BattleTestConfigVersion.cmake"
    "${package}/BattleTestTargets.cmake" "${package}/BattleTestRoots.cmake" "${package}/battle_test_roots.cpp")
file(GLOB configuration_targets RELATIVE "${prefix}" "${prefix}/${package}/BattleTestTargets-*.cmake")
list(APPEND expected ${configuration_targets})
list(SORT installed)
list(SORT expected)
if(NOT configuration_targets OR NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installed_lines "${installed}")
  string(REPLACE ";" "\n  " expected_lines "${expected}")
  fail("installed files differ from the package's.\ninstalled:\n  ${installed_lines}\nexpected:\n  ${expected_lines}")
endif()

# No installed text names this tree or this build.
foreach(file IN LISTS installed)
  if(file MATCHES "\\.(cmake|hpp|cpp)$")
    expect_no_tree_paths("${prefix}/${file}")
  endif()
endforeach()

# The installed campaign program runs.
execute_process(COMMAND "${prefix}/${BINDIR}/battle_campaign" --help
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${out}" "Usage: battle_campaign" at)
if(NOT status EQUAL 0 OR NOT at EQUAL 0)
  fail("the installed battle_campaign --help ended with ${status}:\n${out}${err}")
endif()

# ---------------------------------------------------------------- consume
file(COPY "${EXAMPLE_DIR}/" DESTINATION "${example}")
run_step("configuring the example" "${CMAKE_COMMAND}" -S "${example}" -B "${example_build}" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
    "-DKESTREL_PROJECTS_ROOT=${work}/no projects")
run_step("building the example" "${CMAKE_COMMAND}" --build "${example_build}" --parallel 2)

# The example's build knows nothing of this tree.
foreach(file IN ITEMS CMakeCache.txt build.ninja Makefile)
  if(EXISTS "${example_build}/${file}")
    expect_no_tree_paths("${example_build}/${file}")
  endif()
endforeach()

# Without the JARs the example runs its fixture suite and skips its battles,
# and writes its JUnit report.
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=TR_SERVER_JAR --unset=TR_BATTLE_RUNNER --unset=UT_COLOR
        --unset=UT_OUTPUT_LEVEL --unset=UT_ABORT_ON_FAILURE "UT_JUNIT_XML=${work}/report.xml"
        "${example_build}/test_kestrel"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected_out "
[Suite] parseServerOutput
  [OK] parses a 2-round battle Kestrel lost
Skipping Kestrel's battles: JAR files not found (set TR_SERVER_JAR / TR_BATTLE_RUNNER)
")
if(NOT status EQUAL 0 OR NOT out STREQUAL expected_out OR NOT err STREQUAL "")
  fail("test_kestrel ended with ${status}\n--- stdout:\n${out}--- expected:\n${expected_out}--- stderr:\n${err}")
endif()
file(READ "${work}/report.xml" report)
string(FIND "${report}" [[<testcase classname="parseServerOutput" name="parses a 2-round battle Kestrel lost"]] at)
if(at EQUAL -1)
  fail("the example's JUnit report lacks its test:\n${report}")
endif()

# A root that is not absolute is refused when the consumer is configured (a
# STRING, since CMake makes a relative PATH given on its command line absolute).
execute_process(COMMAND "${CMAKE_COMMAND}" "-DKESTREL_PROJECTS_ROOT:STRING=projects" "${example_build}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " flat "${err}")  # CMake wraps its messages
string(FIND "${flat}" [[PROJECTS_ROOT must be an absolute folder, got "projects"]] at)
if(status EQUAL 0 OR at EQUAL -1)
  fail("a relative projects root was not refused (${status}):\n${err}")
endif()

file(REMOVE_RECURSE "${work}")
message(STATUS "install_and_consume: the example built and ran against a fresh install")
