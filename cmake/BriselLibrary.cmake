# brisel_library(<target> [SOURCES <file>...] [OS_SOURCES <name>...] [HEADERS <header>...]
#                [PUBLIC <lib>...] [PRIVATE <lib>...])
#
# One library of an area under src/. Its public include folder, build/include/<target>, holds
# only this target's own headers, as links at their usual place ("agent/agent_home.h" for a header
# in src/agent), so a header of another area is reachable only through a link to that area's
# target. HEADERS names the headers when a folder holds more than one target; otherwise every
# header of the folder (not of its subfolders) belongs to the target. Without SOURCES the target
# is header-only (an INTERFACE library). Warnings are on for the target's sources.
#
# OS_SOURCES names the operating-system services the target implements once per system: each
# <name> adds <name>_${BRISEL_PLATFORM}.cc ("executable_path_linux.cc"), beside the neutral header
# that says what the service does. A system without that file stops the configure, naming it.
function(brisel_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;OS_SOURCES;HEADERS;PUBLIC;PRIVATE")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "brisel_library(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  file(RELATIVE_PATH area "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(area MATCHES "^\\.\\.")
    message(FATAL_ERROR "brisel_library(${target}) must be called from a folder under src/")
  endif()
  if(arg_OS_SOURCES AND NOT BRISEL_PLATFORM)
    message(FATAL_ERROR "brisel_library(${target}): OS_SOURCES with no BRISEL_PLATFORM set")
  endif()
  foreach(name IN LISTS arg_OS_SOURCES)
    set(os_source "${name}_${BRISEL_PLATFORM}.cc")
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${os_source}")
      message(FATAL_ERROR "brisel_library(${target}): no ${area}/${os_source}: ${area}/${name}.h "
                          "says what ${BRISEL_PLATFORM} must provide there")
    endif()
    list(APPEND arg_SOURCES "${os_source}")
  endforeach()
  if(NOT arg_HEADERS)
    file(GLOB arg_HEADERS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  endif()

  # The include folder is made afresh on each configure, so a moved or removed header is gone.
  set(include_root "${CMAKE_BINARY_DIR}/include/${target}")
  file(REMOVE_RECURSE "${include_root}")
  file(MAKE_DIRECTORY "${include_root}/${area}")
  foreach(header IN LISTS arg_HEADERS)
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${header}")
      message(FATAL_ERROR "brisel_library(${target}): no header ${area}/${header}")
    endif()
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}/${header}" "${include_root}/${area}/${header}" SYMBOLIC)
  endforeach()

  if(arg_SOURCES)
    add_library(${target} STATIC ${arg_SOURCES})
    target_include_directories(${target} PUBLIC "${include_root}")
    target_link_libraries(${target} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
    brisel_warnings(${target})
  else()
    if(arg_PRIVATE)
      message(FATAL_ERROR "brisel_library(${target}): a header-only target has no private links")
    endif()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${include_root}")
    target_link_libraries(${target} INTERFACE ${arg_PUBLIC})
  endif()
endfunction()
