# Runs at the end of `cmake --install` (and of CPack's install), after every file is in
# place and just before CMake writes install_manifest.txt into the build folder.
# Set by the caller: TOLVAR_BUILD_DIR; by install_begin.cmake: TOLVAR_WATCHED_DIRS and
# TOLVAR_DIRS_BEFORE.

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

# The folders this install made, and those an earlier install of this build made and
# that are still there: a second install finds them present, but they are still ours.
set(made "")
foreach(dir ${TOLVAR_WATCHED_DIRS})
  list(FIND TOLVAR_DIRS_BEFORE "${dir}" there)
  if(IS_DIRECTORY "${dir}" AND there EQUAL -1)
    list(APPEND made "${dir}")
  endif()
endforeach()
if(EXISTS "${record}")
  file(STRINGS "${record}" earlier REGEX "^folder /")
  foreach(line ${earlier})
    string(SUBSTRING "${line}" 7 -1 dir)
    if(IS_DIRECTORY "${dir}")
      list(APPEND made "${dir}")
    endif()
  endforeach()
endif()
list(REMOVE_DUPLICATES made)
list(TRANSFORM made PREPEND "folder ")

list(REMOVE_DUPLICATES CMAKE_INSTALL_MANIFEST_FILES)
set(lines "# installed under ${prefix}" ${CMAKE_INSTALL_MANIFEST_FILES} ${made})
list(JOIN lines "\n" content)
file(WRITE "${record}" "${content}\n")
