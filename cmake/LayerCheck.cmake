# The layer check runs in every build: a source under src/ that includes a header of a layer above
# its own, or a toolkit header outside the Linux backend, fails the build (tools/check_layers.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB_RECURSE brisel_layer_sources CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/src/*.h" "${PROJECT_SOURCE_DIR}/src/*.cc")
set(brisel_layer_stamp "${CMAKE_BINARY_DIR}/layer_check.stamp")
add_custom_command(OUTPUT "${brisel_layer_stamp}"
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tools/check_layers.py" "${PROJECT_SOURCE_DIR}"
          --stamp "${brisel_layer_stamp}"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/check_layers.py" "${PROJECT_SOURCE_DIR}/src/layers.txt"
          ${brisel_layer_sources}
  COMMENT "Checking the layers of src/"
  VERBATIM)
add_custom_target(layer_check ALL DEPENDS "${brisel_layer_stamp}")
