# The application icon at every raster size, rendered at build time from the one artwork in
# ui/icons/ (rsvg-convert, Debian package librsvg2-bin). The window, the tray and the launcher
# entries all use these renderings, so every size shows the same drawing.
find_program(BRISEL_RSVG_CONVERT rsvg-convert REQUIRED)

set(BRISEL_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(BRISEL_ICON_SVG "${PROJECT_SOURCE_DIR}/ui/icons/brisel.svg")
set(BRISEL_ATTENTION_ICON_SVG "${PROJECT_SOURCE_DIR}/ui/icons/brisel-attention.svg")
set(BRISEL_ICON_DIR "${PROJECT_BINARY_DIR}/icons")

# brisel_render_icon(<svg> <name> <out_var>): one PNG per size, <name>-<size>.png in
# BRISEL_ICON_DIR; <out_var> receives their paths, smallest first.
function(brisel_render_icon svg name out_var)
  set(pngs "")
  foreach(size IN LISTS BRISEL_ICON_SIZES)
    set(png "${BRISEL_ICON_DIR}/${name}-${size}.png")
    add_custom_command(
      OUTPUT "${png}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${BRISEL_ICON_DIR}"
      COMMAND "${BRISEL_RSVG_CONVERT}" --width=${size} --height=${size} --format=png
              --output=${png} "${svg}"
      DEPENDS "${svg}"
      COMMENT "Rendering ${name} at ${size} x ${size}"
      VERBATIM)
    list(APPEND pngs "${png}")
  endforeach()
  set(${out_var} "${pngs}" PARENT_SCOPE)
endfunction()

brisel_render_icon("${BRISEL_ICON_SVG}" brisel BRISEL_ICON_PNGS)
brisel_render_icon("${BRISEL_ATTENTION_ICON_SVG}" brisel-attention BRISEL_ATTENTION_ICON_PNGS)
add_custom_target(brisel_icons DEPENDS ${BRISEL_ICON_PNGS} ${BRISEL_ATTENTION_ICON_PNGS})
