# Runs at install time: installs the man pages that the generator named in its list.
# Set by the caller: TOLVAR_MAN_DIR (the built pages), TOLVAR_MAN_LIST (their file names, one
# a line), TOLVAR_MANDIR (under the prefix).
file(STRINGS "${TOLVAR_MAN_LIST}" pages)
list(TRANSFORM pages PREPEND "${TOLVAR_MAN_DIR}/")
file(INSTALL ${pages} DESTINATION "${CMAKE_INSTALL_PREFIX}/${TOLVAR_MANDIR}/man1")
