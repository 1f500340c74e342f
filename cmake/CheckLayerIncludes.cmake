# cmake -D ROOT=<folder> [-D STAMP=<file>] -P CheckLayerIncludes.cmake
#
# Fails on any #include under ROOT whose path holds ".." or begins with "/": such a
# path finds a file of another folder, a layer above included, whatever the target's
# include directories let it see. Writes STAMP when every include passes.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${ROOT}/*.cpp" "${ROOT}/*.h" "${ROOT}/*.inc")
list(SORT files)
set(found "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
      set(path "${CMAKE_MATCH_1}")
      if(path MATCHES "(^|/)\\.\\.(/|$)" OR path MATCHES "^/")
        file(RELATIVE_PATH shown "${ROOT}" "${file}")
        string(APPEND found "  ${shown}:${number}: ${path}\n")
      endif()
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "an include may not leave its folder (a layer sees the layers below it "
                      "by their file names alone):\n${found}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
