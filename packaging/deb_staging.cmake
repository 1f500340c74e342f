# Run by CPack on the staged tree of each package, before it is packed. For the .deb only:
# gzips the man pages and adds /usr/share/doc/tolvar/{copyright,changelog.gz}, as Debian's
# policy asks; the tarball keeps the tree the install rules write.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}/bin")
  message(FATAL_ERROR "deb_staging: no staged tree at ${root}")
endif()
find_program(GZIP gzip REQUIRED)

# -n: no name or time stamp inside, so the package is reproducible.
file(GLOB pages "${root}/share/man/man*/*.[0-9]")
foreach(page ${pages})
  execute_process(COMMAND ${GZIP} -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_TOLVAR_SOURCE_DIR}/packaging/copyright" "${doc}/copyright")
file(WRITE "${doc}/changelog"
  "${CPACK_PACKAGE_NAME} (${CPACK_TOLVAR_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${CPACK_TOLVAR_VERSION}, built from the sources; the changes are in the\n"
  "    project's version history.\n\n"
  " -- ${CPACK_PACKAGE_CONTACT}  ${CPACK_TOLVAR_DATE}\n")
execute_process(COMMAND ${GZIP} -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${doc}/copyright" "${doc}/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD "${doc}" "${root}/share/doc" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
