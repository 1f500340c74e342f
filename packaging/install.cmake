# Install and uninstall, as users run them:
#   cmake --install build/release [--prefix P]       (sudo for a system prefix)
#   cmake -P build/release/uninstall.cmake [-D PREFIX=P]   or: --target uninstall
# Each install without DESTDIR records in the build folder what it put under its prefix
# and which folders it made there (install_record_*.txt); uninstall.cmake removes those
# files, then those folders where they are empty. A DESTDIR install is a staged tree.
# Included before the folders with install rules, so that the first rule runs first.
include(GNUInstallDirs)
# Every folder an install rule writes into, under the prefix (the completion scripts'
# are chosen in install_completions.cmake); the folders above them up to the prefix count
# too. A folder missing here is never removed.
set(TOLVAR_INSTALL_DIRS
  ${CMAKE_INSTALL_BINDIR}
  ${CMAKE_INSTALL_MANDIR}/man1
  ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  ${CMAKE_INSTALL_DATADIR}/zsh/site-functions
  ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
  ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(CODE "set(TOLVAR_BUILD_DIR \"${PROJECT_BINARY_DIR}\")
set(TOLVAR_INSTALL_DIRS \"${TOLVAR_INSTALL_DIRS}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_begin.cmake)
# The record is written last, after the rules of every folder.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL
               install SCRIPT ${PROJECT_SOURCE_DIR}/packaging/install_record.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake.in ${PROJECT_BINARY_DIR}/uninstall.cmake
               @ONLY)
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -P ${PROJECT_BINARY_DIR}/uninstall.cmake
  COMMENT "Removing what was installed under ${CMAKE_INSTALL_PREFIX}"
  VERBATIM)
