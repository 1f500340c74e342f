# libcurl is not linked: the HTTP client loads it on the first request, by its soname in
# the directory where this build found it, and needs only its headers at build time.
# Sets TOLVAR_CURL_LIBRARY: that path, or empty when the location is unknown (the
# platform's usual name is tried then).
set(TOLVAR_CURL_FOUND "")
foreach(property IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION IMPORTED_LOCATION_NOCONFIG
                 IMPORTED_LOCATION_DEBUG)
  get_target_property(location CURL::libcurl ${property})
  if(location AND NOT TOLVAR_CURL_FOUND)
    set(TOLVAR_CURL_FOUND "${location}")
  endif()
endforeach()
set(TOLVAR_CURL_LIBRARY "")
if(TOLVAR_CURL_FOUND)
  get_filename_component(TOLVAR_CURL_DIR "${TOLVAR_CURL_FOUND}" DIRECTORY)
  file(REAL_PATH "${TOLVAR_CURL_FOUND}" TOLVAR_CURL_REAL)
  get_filename_component(TOLVAR_CURL_REAL "${TOLVAR_CURL_REAL}" NAME)
  # libcurl.so.4.8.0 gives libcurl.so.4; libcurl.4.dylib is its own install name.
  if(TOLVAR_CURL_REAL MATCHES "^(lib[^.]*\\.so\\.[0-9]+)")
    set(TOLVAR_CURL_LIBRARY "${TOLVAR_CURL_DIR}/${CMAKE_MATCH_1}")
  elseif(TOLVAR_CURL_REAL MATCHES "^(lib[^.]*\\.[0-9]+\\.dylib)$")
    set(TOLVAR_CURL_LIBRARY "${TOLVAR_CURL_DIR}/${CMAKE_MATCH_1}")
  endif()
endif()
message(STATUS "libcurl to load at run time: ${TOLVAR_CURL_LIBRARY} (then the platform's usual name)")
