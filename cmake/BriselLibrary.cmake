# brisel_library(<target> [SOURCES <file>...] [HEADERS <header>...] [PUBLIC <lib>...] [PRIVATE <lib>...])
#
# One library of an area under src/. Its public include folder, build/include/<target>, holds
# only this target's own headers, as links at their usual place ("agent/agent_home.h" for a header
# in src/agent), so a header of another area is reachable only through a link to that area's
# target. HEADERS names the headers when a folder holds more than one target; otherwise every
# header of the folder (not of its subfolders) belongs to the target. Without SOURCES the target
# is header-only (an INTERFACE library). Warnings are on for the target's sources.
function(brisel_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;HEADERS;PUBLIC;PRIVATE")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "brisel_library(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  file(RELATIVE_PATH area "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(area MATCHES "^\\.\\.")
    message(FATAL_ERROR "brisel_library(${target}) must be called from a folder under src/")
  endif()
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
