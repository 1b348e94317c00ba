# The tests outside the end-to-end folders, one naming scheme for all of them. A test folder mirrors
# the code it tests (tests/platform/linux/ tests src/platform/linux/); its path, with "/" written as
# "_", is the folder's area: "platform_linux". Every test of the folder is called
# <area>.<Suite>.<Test> (GoogleTest) or <area>.<what> (a script), and labelled <area>.

# brisel_test_area(<out-var>): the area of the calling folder.
function(brisel_test_area out)
  file(RELATIVE_PATH area "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" area "${area}")
  set(${out} "${area}" PARENT_SCOPE)
endfunction()

# brisel_unit_tests(SOURCES <file>... [LIBS <target>...] [DEFINITIONS <NAME=value>...]
#                   [DEPENDS <target>...] [TIMEOUT <s>] [ONE_TEST])
# The folder's GoogleTest executable, <area>_tests, built with the project's warnings and linked
# to GoogleTest's main. Each test becomes one CTest entry, or, with ONE_TEST, the whole executable
# one entry, <area>.all (for data-driven suites whose own output names each failing case).
# DEPENDS names targets that must be built first (programs and files the tests run or read).
function(brisel_unit_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "ONE_TEST" "TIMEOUT" "SOURCES;LIBS;DEFINITIONS;DEPENDS")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "brisel_unit_tests: no SOURCES")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 60)
  endif()
  brisel_test_area(area)
  set(target ${area}_tests)
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBS} GTest::gtest_main)
  if(arg_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${arg_DEFINITIONS})
  endif()
  if(arg_DEPENDS)
    add_dependencies(${target} ${arg_DEPENDS})
  endif()
  brisel_warnings(${target})
  if(arg_ONE_TEST)
    add_test(NAME ${area}.all COMMAND ${target})
    set_tests_properties(${area}.all PROPERTIES LABELS ${area} TIMEOUT ${arg_TIMEOUT})
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${area}."
                         PROPERTIES LABELS ${area} TIMEOUT ${arg_TIMEOUT})
  endif()
endfunction()

# brisel_python_test(NAME <full name> SCRIPT <file> [ARGS <arg>...] [PRIVATE_BUS]
#                    [PYTHON <program>] [LABELS <label>...] [TIMEOUT <s>] [ENVIRONMENT <VAR=value>...])
# Every Python test, end-to-end ones included, is added here. It runs under the system's Python
# (the tests use its GObject and Xlib bindings), or PYTHON (a program or an executable target,
# such as Python3::Interpreter), and with PRIVATE_BUS on a private session bus of its own. It
# finds the shared helpers of tests/support/ on its module path and writes no byte-code into the
# source tree.
function(brisel_python_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "PRIVATE_BUS" "NAME;SCRIPT;PYTHON;TIMEOUT" "ARGS;LABELS;ENVIRONMENT")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 60)
  endif()
  if(NOT arg_PYTHON)
    set(arg_PYTHON /usr/bin/python3)
  endif()
  set(command ${arg_PYTHON} "${arg_SCRIPT}" ${arg_ARGS})
  if(arg_PRIVATE_BUS)
    list(PREPEND command dbus-run-session --)
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${command})
  set(environment
    PYTHONDONTWRITEBYTECODE=1
    "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/support"
    ${arg_ENVIRONMENT})
  set_tests_properties(${arg_NAME} PROPERTIES
    LABELS "${arg_LABELS}" TIMEOUT ${arg_TIMEOUT} ENVIRONMENT "${environment}")
endfunction()

# brisel_script_test(NAME <what> SCRIPT <file> [ARGS <arg>...] [PRIVATE_BUS] [PYTHON <program>]
#                    [LABELS <label>...] [TIMEOUT <s>] [ENVIRONMENT <VAR=value>...])
# A Python test of the folder, named <area>.<what> and labelled <area> and LABELS; the rest as
# brisel_python_test.
function(brisel_script_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "PRIVATE_BUS" "NAME;SCRIPT;PYTHON;TIMEOUT" "ARGS;LABELS;ENVIRONMENT")
  brisel_test_area(area)
  set(options)
  if(arg_PRIVATE_BUS)
    list(APPEND options PRIVATE_BUS)
  endif()
  if(arg_PYTHON)
    list(APPEND options PYTHON ${arg_PYTHON})
  endif()
  if(arg_TIMEOUT)
    list(APPEND options TIMEOUT ${arg_TIMEOUT})
  endif()
  brisel_python_test(NAME ${area}.${arg_NAME} SCRIPT "${arg_SCRIPT}" ARGS ${arg_ARGS} ${options}
                     LABELS ${area} ${arg_LABELS} ENVIRONMENT ${arg_ENVIRONMENT})
endfunction()
