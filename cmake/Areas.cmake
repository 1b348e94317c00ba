# The areas of src/, read from the layer list (src/layers.txt, lowest layer first), which the
# layer check (tools/check_layers.py) reads too: one list, so the build order and the check never
# disagree. BRISEL_SOURCE_AREAS: the top-level areas that are folders of src/, in layer order (an
# area's subfolders are added by its own CMakeLists; an area outside src/, the generated header of
# nimbrad/, by the top level).
set(brisel_layer_list "${PROJECT_SOURCE_DIR}/src/layers.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${brisel_layer_list}")
file(STRINGS "${brisel_layer_list}" brisel_layer_lines)
set(BRISEL_SOURCE_AREAS)
foreach(line IN LISTS brisel_layer_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  separate_arguments(areas UNIX_COMMAND "${line}")
  foreach(area IN LISTS areas)
    if(NOT area MATCHES "/" AND IS_DIRECTORY "${PROJECT_SOURCE_DIR}/src/${area}")
      list(APPEND BRISEL_SOURCE_AREAS "${area}")
    endif()
  endforeach()
endforeach()
if(NOT BRISEL_SOURCE_AREAS)
  message(FATAL_ERROR "src/layers.txt names no area of src/")
endif()
