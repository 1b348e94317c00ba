# brisel_e2e_test(NAME <name> SCRIPT <python script> [ARGS <arg>...] [TIMEOUT <s>] [OWN_BUS]
#                 [ENVIRONMENT <VAR=value>...])
# One end-to-end test (a Python test, see brisel_python_test): on a private session bus, or on
# none it starts itself with OWN_BUS. It is given the install tree and labelled "e2e".
function(brisel_e2e_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "OWN_BUS" "NAME;SCRIPT;TIMEOUT" "ARGS;ENVIRONMENT")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set(bus PRIVATE_BUS)
  if(arg_OWN_BUS)
    set(bus)
  endif()
  brisel_python_test(NAME ${arg_NAME} SCRIPT "${arg_SCRIPT}" ARGS ${arg_ARGS} ${bus}
                     LABELS e2e TIMEOUT ${arg_TIMEOUT}
                     ENVIRONMENT "BRISEL_BUNDLE=${BRISEL_BUNDLE_DIR}" ${arg_ENVIRONMENT})
endfunction()

# brisel_e2e_unittests(PREFIX <prefix> SCRIPT <script> CLASS <TestCase class> TESTS <method>...
#                      [TIMEOUT <s>] [OWN_BUS] [ENVIRONMENT <VAR=value>...])
# One end-to-end test per method of a unittest class, named <prefix>.<method without "test_">.
# Every end-to-end script is such a class (tests/support/app_test_case.py has the bases).
function(brisel_e2e_unittests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "OWN_BUS" "PREFIX;SCRIPT;CLASS;TIMEOUT" "TESTS;ENVIRONMENT")
  set(own_bus)
  if(arg_OWN_BUS)
    set(own_bus OWN_BUS)
  endif()
  foreach(method IN LISTS arg_TESTS)
    string(REGEX REPLACE "^test_" "" name "${method}")
    brisel_e2e_test(NAME ${arg_PREFIX}.${name} SCRIPT "${arg_SCRIPT}" ${own_bus}
                    ARGS -v "${arg_CLASS}.${method}" TIMEOUT ${arg_TIMEOUT}
                    ENVIRONMENT ${arg_ENVIRONMENT})
  endforeach()
endfunction()
