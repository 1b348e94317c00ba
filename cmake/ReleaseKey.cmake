# The update key of a development build: when BRISEL_UPDATE_PUBLIC_KEY is empty and
# tools/release.sh has made a development key pair (outside the repository), builds trust that
# key, so packages made by tools/release.sh install. Release builds pass the production key
# with -DBRISEL_UPDATE_PUBLIC_KEY=... instead (docs/releasing.md).
if(BRISEL_UPDATE_PUBLIC_KEY STREQUAL "")
  if(NOT "$ENV{BRISEL_RELEASE_KEY_DIR}" STREQUAL "")
    set(brisel_release_key_dir "$ENV{BRISEL_RELEASE_KEY_DIR}")
  elseif(NOT "$ENV{XDG_CONFIG_HOME}" STREQUAL "")
    set(brisel_release_key_dir "$ENV{XDG_CONFIG_HOME}/brisel/release")
  else()
    set(brisel_release_key_dir "$ENV{HOME}/.config/brisel/release")
  endif()
  set(brisel_release_public_key "${brisel_release_key_dir}/minisign.pub")
  if(EXISTS "${brisel_release_public_key}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${brisel_release_public_key}")
    execute_process(COMMAND base64 -w0 "${brisel_release_public_key}"
      OUTPUT_VARIABLE brisel_release_key_base64 OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE brisel_release_key_status)
    if(brisel_release_key_status EQUAL 0 AND brisel_release_key_base64 MATCHES "^[A-Za-z0-9+/=]+$")
      # A normal variable: it shadows the empty cache entry for this configuration only.
      set(BRISEL_UPDATE_PUBLIC_KEY "${brisel_release_key_base64}")
      message(STATUS "Update key: the development key in ${brisel_release_key_dir}")
    endif()
  endif()
endif()
