# Desktop integration and the Debian package.
#
# The install tree carries the launcher entry and the icons (resources/desktop/, resources/icons/)
# and the command that adds them to a user's menu (desktop-entry.sh), so that a tree unpacked from
# the release archive can be installed like a package. The target "deb" makes the Debian package
# from the same tree: cmake --build --preset default --target deb
#
# Included before the areas: the application's identifier and its package's name are set here
# only, and reach the program through the build settings header (src/base/build_settings.h.in).
set(BRISEL_APP_ID "com.brisel.desktop")       # the bundle identifier (AppConfig::identifier)
set(BRISEL_PACKAGE_NAME "velmora-desktop")    # the package name (AppConfig::package_name)
string(TIMESTAMP BRISEL_RELEASE_DATE "%Y-%m-%d" UTC)  # honours SOURCE_DATE_EPOCH
set(BRISEL_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging/linux")
set(BRISEL_PACKAGING_DATA "${PROJECT_BINARY_DIR}/packaging")

# Into the build's bundle (and from there into the install tree and the release archive).
configure_file("${BRISEL_PACKAGING_DIR}/app.desktop.in"
               "${BRISEL_BUNDLE_DIR}/resources/desktop/${BRISEL_APP_ID}.desktop" @ONLY)
configure_file("${BRISEL_PACKAGING_DIR}/desktop-entry.sh" "${BRISEL_BUNDLE_DIR}/desktop-entry.sh"
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
# Only for the Debian package.
foreach(file copyright lintian-overrides brisel.1)
  configure_file("${BRISEL_PACKAGING_DIR}/${file}" "${BRISEL_PACKAGING_DATA}/${file}" @ONLY)
endforeach()
configure_file("${BRISEL_PACKAGING_DIR}/app.metainfo.xml.in"
               "${BRISEL_PACKAGING_DATA}/${BRISEL_APP_ID}.metainfo.xml" @ONLY)

# The theme icons: the renderings of cmake/Icons.cmake and the artwork itself.
set(theme_dir "${BRISEL_BUNDLE_DIR}/resources/icons/hicolor")
set(theme_icons "${theme_dir}/scalable/apps/${BRISEL_APP_ID}.svg")
set(copy_commands COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${BRISEL_ICON_SVG}" "${theme_icons}")
foreach(size png IN ZIP_LISTS BRISEL_ICON_SIZES BRISEL_ICON_PNGS)
  set(target_png "${theme_dir}/${size}x${size}/apps/${BRISEL_APP_ID}.png")
  list(APPEND theme_icons "${target_png}")
  list(APPEND copy_commands COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${png}" "${target_png}")
endforeach()
add_custom_command(OUTPUT ${theme_icons}
  ${copy_commands}
  DEPENDS ${BRISEL_ICON_PNGS} "${BRISEL_ICON_SVG}"
  COMMENT "Copying the theme icons into the bundle"
  VERBATIM)
add_custom_target(brisel_theme_icons ALL DEPENDS ${theme_icons})

install(PROGRAMS "${BRISEL_BUNDLE_DIR}/desktop-entry.sh" DESTINATION Brisel)
install(DIRECTORY "${BRISEL_BUNDLE_DIR}/resources/desktop" "${BRISEL_BUNDLE_DIR}/resources/icons"
        DESTINATION Brisel/resources)

find_program(BRISEL_DPKG_DEB dpkg-deb)
if(BRISEL_GUI AND BRISEL_DPKG_DEB)  # the executable "brisel" is built
  add_custom_target(deb
    COMMAND bash "${BRISEL_PACKAGING_DIR}/make-deb.sh" --bundle "${BRISEL_BUNDLE_DIR}"
            --data "${BRISEL_PACKAGING_DATA}" --out "${PROJECT_BINARY_DIR}/deb"
            --package "${BRISEL_PACKAGE_NAME}" --version "${PROJECT_VERSION}" --app-id "${BRISEL_APP_ID}"
    DEPENDS brisel nimbrad_bundle brisel_theme_icons
    COMMENT "Making the Debian package in ${PROJECT_BINARY_DIR}/deb"
    VERBATIM)
endif()
