# Install and uninstall, as users run them:
#   cmake --install build/release [--prefix P]       (sudo for a system prefix)
#   cmake -P build/release/uninstall.cmake [-D PREFIX=P]   or: --target uninstall
# Each install without DESTDIR records what it put under its prefix in the build folder
# (install_record_*.txt), which uninstall.cmake removes; a DESTDIR install is a staged tree.
install(CODE "set(TOLVAR_BUILD_DIR \"${PROJECT_BINARY_DIR}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_record.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake.in ${PROJECT_BINARY_DIR}/uninstall.cmake
               @ONLY)
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -P ${PROJECT_BINARY_DIR}/uninstall.cmake
  COMMENT "Removing what was installed under ${CMAKE_INSTALL_PREFIX}"
  VERBATIM)
