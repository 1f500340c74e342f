# The shell completion scripts and the man pages, written by programs built here, and
# their install rules. Those programs cannot run on this machine when built for another.
if(CMAKE_CROSSCOMPILING)
  message(WARNING "Cross-compiling: the shell completion scripts and the man pages are "
                  "neither written nor installed, since the programs that write them are "
                  "built for the target. On the target, `tolvar completion <shell>` writes "
                  "a completion script; a native build there writes the man pages.")
  return()
endif()

# The shell completion scripts, written by the built program itself.
set(TOLVAR_COMPLETIONS_DIR ${CMAKE_CURRENT_BINARY_DIR}/completions)
set(TOLVAR_COMPLETION_SCRIPTS)
foreach(pair bash:tolvar.bash zsh:_tolvar fish:tolvar.fish powershell:tolvar.ps1)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 shell)
  list(GET pair 1 file)
  add_custom_command(
    OUTPUT ${TOLVAR_COMPLETIONS_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLVAR_COMPLETIONS_DIR}
    COMMAND sh -c "\"$1\" completion $2 > \"$3\"" sh $<TARGET_FILE:tolvar> ${shell}
            ${TOLVAR_COMPLETIONS_DIR}/${file}
    DEPENDS tolvar
    COMMENT "Writing the ${shell} completion script"
    VERBATIM)
  list(APPEND TOLVAR_COMPLETION_SCRIPTS ${TOLVAR_COMPLETIONS_DIR}/${file})
  set(TOLVAR_COMPLETION_${shell} ${TOLVAR_COMPLETIONS_DIR}/${file})
endforeach()
add_custom_target(tolvar_completions ALL DEPENDS ${TOLVAR_COMPLETION_SCRIPTS})
# bash-completion finds it under any prefix: its user dir, XDG_DATA_DIRS, the program's prefix.
install(FILES ${TOLVAR_COMPLETION_bash}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tolvar)
# zsh and fish: the directory depends on the prefix, known only at install time.
install(CODE "set(TOLVAR_ZSH_SCRIPT \"${TOLVAR_COMPLETION_zsh}\")
set(TOLVAR_FISH_SCRIPT \"${TOLVAR_COMPLETION_fish}\")
set(TOLVAR_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/packaging/install_completions.cmake)

# The man pages, from the command tree that prints the help. Their date is the
# day of configuring, or SOURCE_DATE_EPOCH's for a reproducible build.
string(TIMESTAMP TOLVAR_MAN_DATE "%Y-%m-%d" UTC)
# Which pages there are is the generator's to say: it names them in the list.
set(TOLVAR_MAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
set(TOLVAR_MAN_LIST ${CMAKE_CURRENT_BINARY_DIR}/man_pages.txt)
add_custom_command(
  OUTPUT ${TOLVAR_MAN_LIST}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TOLVAR_MAN_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLVAR_MAN_DIR}
  COMMAND tolvar_gen_man ${TOLVAR_MAN_DIR} ${PROJECT_VERSION} ${TOLVAR_MAN_DATE} ${TOLVAR_MAN_LIST}
  DEPENDS tolvar_gen_man
  COMMENT "Writing the man pages"
  VERBATIM)
add_custom_target(tolvar_man_pages ALL DEPENDS ${TOLVAR_MAN_LIST})
install(CODE "set(TOLVAR_MAN_DIR \"${TOLVAR_MAN_DIR}\")
set(TOLVAR_MAN_LIST \"${TOLVAR_MAN_LIST}\")
set(TOLVAR_MANDIR \"${CMAKE_INSTALL_MANDIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/packaging/install_man_pages.cmake)
