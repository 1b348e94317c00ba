if(BRISEL_SANITIZE AND BRISEL_SANITIZE_THREAD)
  message(FATAL_ERROR "BRISEL_SANITIZE and BRISEL_SANITIZE_THREAD exclude each other: use the asan or the tsan preset")
endif()
if(BRISEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(BRISEL_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(BRISEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BRISEL_FUZZ needs clang: use the 'fuzz' preset")
  endif()
  # -fno-sanitize-recover: a UBSan report aborts the run, so libFuzzer stops and saves a reproducer.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# brisel_fuzz_target(<what> [LIBS <target>...]): the libFuzzer binary <area>_<what>_fuzz of the
# calling folder fuzz/<area>/, built from <what>_fuzz.cc under ASan+UBSan. Its seeds are in
# fuzz/<area>/seeds/<what>/ and its dictionary, when it has one, is fuzz/<area>/<what>.dict
# (tools/fuzz.sh reads them there).
function(brisel_fuzz_target what)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBS")
  get_filename_component(area "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(name ${area}_${what}_fuzz)
  add_executable(${name} ${what}_fuzz.cc)
  target_link_libraries(${name} PRIVATE ${arg_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  brisel_warnings(${name})
endfunction()

# brisel_fuzz_targets([LIBS <target>...]): one brisel_fuzz_target for every <what>_fuzz.cc of the
# calling folder, each linked to LIBS, so that a new file is a target without a list to keep
# (tools/fuzz.sh finds the targets by the same files). A target that needs more links them itself.
function(brisel_fuzz_targets)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "LIBS")
  file(GLOB sources CONFIGURE_DEPENDS RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       "${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cc")
  if(NOT sources)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR} has no *_fuzz.cc")
  endif()
  foreach(source IN LISTS sources)
    string(REGEX REPLACE "_fuzz\\.cc$" "" what "${source}")
    brisel_fuzz_target(${what} LIBS ${arg_LIBS})
  endforeach()
endfunction()
