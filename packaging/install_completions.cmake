# Runs at install time, when the prefix is known (it may come from `cmake --install --prefix`):
# puts the zsh and fish completion scripts where those shells look under that prefix.
# Set by the caller: TOLVAR_ZSH_SCRIPT and TOLVAR_FISH_SCRIPT (the built scripts), TOLVAR_DATADIR
# (under the prefix).
set(datadir "${CMAKE_INSTALL_PREFIX}/${TOLVAR_DATADIR}")
# zsh reads share/zsh/site-functions of its own prefix and of /usr/local (Homebrew: both).
set(zsh_dir "${datadir}/zsh/site-functions")
# fish reads ~/.local/share/fish/vendor_completions.d (its user data dir) and the one of its
# own prefix.
set(fish_dir "${datadir}/fish/vendor_completions.d")
# Nothing goes outside the prefix: a file there would be another owner's (the .deb's
# /usr/share/fish, say). Debian's fish reads /usr/local/share/fish only when XDG_DATA_DIRS
# names /usr/local/share, as desktop sessions set it; the README says what else to do.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  # Debian's zsh reads vendor-completions under /usr, not site-functions.
  set(zsh_dir "${datadir}/zsh/vendor-completions")
endif()
file(INSTALL "${TOLVAR_ZSH_SCRIPT}" DESTINATION "${zsh_dir}")
file(INSTALL "${TOLVAR_FISH_SCRIPT}" DESTINATION "${fish_dir}")
