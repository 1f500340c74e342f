# Runs at the end of `cmake --install` (and of CPack's install), after every file is in
# place and just before CMake writes install_manifest.txt into the build folder.
# Set by the caller: TOLVAR_BUILD_DIR.

# After a `sudo cmake --install`, that manifest is root's: an install as the user would fail
# to write over it. The folder is the user's, so the file can go; CMake writes a new one.
foreach(manifest install_manifest.txt install_manifest_${CMAKE_INSTALL_COMPONENT}.txt)
  file(REMOVE "${TOLVAR_BUILD_DIR}/${manifest}")
endforeach()

# A staged tree (DESTDIR, or CPack's folder) is not an install to remove later.
if(NOT "$ENV{DESTDIR}" STREQUAL "" OR CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
  return()
endif()
file(REAL_PATH "${CMAKE_INSTALL_PREFIX}" prefix)
string(MAKE_C_IDENTIFIER "${prefix}" id)
# Beside the build's files, not in a folder of its own, which a sudo install would make root's.
set(record "${TOLVAR_BUILD_DIR}/install_record${id}.txt")
file(REMOVE "${record}")
list(REMOVE_DUPLICATES CMAKE_INSTALL_MANIFEST_FILES)
list(JOIN CMAKE_INSTALL_MANIFEST_FILES "\n" content)
file(WRITE "${record}" "# installed under ${prefix}\n${content}\n")
