# Under ThreadSanitizer the program loads GIO's modules from a copy of the system's folder without
# gvfs's (libgvfsdbus.so, and libgioremote-volume-monitor.so beside it): GLib's locking is hidden
# from the sanitizer (tools/sanitizers/tsan.supp), so the first lock gvfs's common library releases
# is reported as "unlock of an unlocked mutex" and halts every program that opens a window. The
# program reads local files only. GIO_USE_VFS=local with GIO_USE_VOLUME_MONITOR=unix picks other
# implementations but still loads the module (/proc/<pid>/maps). The other modules (TLS, proxies,
# settings) stay, as for users.
set(brisel_e2e_environment)
if(BRISEL_SANITIZE_THREAD)
  pkg_get_variable(gio_module_dir gio-2.0 giomoduledir)
  set(modules_without_gvfs "${CMAKE_BINARY_DIR}/gio-modules-without-gvfs")
  file(REMOVE_RECURSE "${modules_without_gvfs}")
  file(MAKE_DIRECTORY "${modules_without_gvfs}")
  file(GLOB gio_modules "${gio_module_dir}/*.so")
  list(FILTER gio_modules EXCLUDE REGEX "/lib(gvfsdbus|gioremote-volume-monitor)\\.so$")
  foreach(module IN LISTS gio_modules)
    get_filename_component(module_name "${module}" NAME)
    file(CREATE_LINK "${module}" "${modules_without_gvfs}/${module_name}" SYMBOLIC)
  endforeach()
  list(APPEND brisel_e2e_environment "GIO_MODULE_DIR=${modules_without_gvfs}")
endif()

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
                     ENVIRONMENT "BRISEL_BUNDLE=${BRISEL_BUNDLE_DIR}" ${brisel_e2e_environment}
                                 ${arg_ENVIRONMENT})
endfunction()

# brisel_e2e_unittests(PREFIX <prefix> SCRIPT <script> CLASS <TestCase class> [EXCLUDE <method>...]
#                      [TIMEOUT <s>] [OWN_BUS] [ENVIRONMENT <VAR=value>...])
# One end-to-end test per test_ method of a unittest class, named <prefix>.<method without "test_">.
# The methods are read from the script when CMake configures (tests/support/list_test_methods.py),
# and the script is a configure dependency: a method added to it is a test from the next build on.
# EXCLUDE leaves out methods for a reason of this build that the script cannot see; a method it
# names must exist. Every end-to-end script is such a class (tests/support/app_test_case.py has
# the bases).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(brisel_e2e_unittests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "OWN_BUS" "PREFIX;SCRIPT;CLASS;TIMEOUT" "EXCLUDE;ENVIRONMENT")
  set(lister "${PROJECT_SOURCE_DIR}/tests/support/list_test_methods.py")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${arg_SCRIPT}" "${lister}")
  execute_process(
    COMMAND "${Python3_EXECUTABLE}" "${lister}" "${arg_SCRIPT}" "${arg_CLASS}"
    OUTPUT_VARIABLE methods ERROR_VARIABLE error RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "brisel_e2e_unittests(${arg_PREFIX}): ${error}")
  endif()
  string(REPLACE "\n" ";" methods "${methods}")
  foreach(method IN LISTS arg_EXCLUDE)
    if(NOT method IN_LIST methods)
      message(FATAL_ERROR "brisel_e2e_unittests(${arg_PREFIX}): EXCLUDE names ${method}, which "
                          "${arg_CLASS} in ${arg_SCRIPT} does not have")
    endif()
  endforeach()
  if(arg_EXCLUDE)
    list(REMOVE_ITEM methods ${arg_EXCLUDE})
  endif()
  set(own_bus)
  if(arg_OWN_BUS)
    set(own_bus OWN_BUS)
  endif()
  foreach(method IN LISTS methods)
    string(REGEX REPLACE "^test_" "" name "${method}")
    brisel_e2e_test(NAME ${arg_PREFIX}.${name} SCRIPT "${arg_SCRIPT}" ${own_bus}
                    ARGS -v "${arg_CLASS}.${method}" TIMEOUT ${arg_TIMEOUT}
                    ENVIRONMENT ${arg_ENVIRONMENT})
  endforeach()
endfunction()
