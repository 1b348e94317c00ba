# Warnings on everywhere, for our own targets only (add via brisel_warnings(target)).
function(brisel_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
    -Wimplicit-fallthrough)
  if(BRISEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
option(BRISEL_WERROR "Treat warnings as errors" OFF)
