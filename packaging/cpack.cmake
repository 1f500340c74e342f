# Packages of what the install rules install: a .deb (Linux) and a .tar.gz.
#   cmake --build --preset release --target package     (or: cd build/release && cpack)
set(CPACK_PACKAGE_NAME tolvar)
set(CPACK_PACKAGE_VENDOR MIRQ)
set(CPACK_PACKAGE_CONTACT "MIRQ developers <dev@mirq.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "MIRQ tolvar monorepo toolkit: Forgejo Actions runs, tasks and logs")
# The .deb's extended description, in lines that fit dpkg's 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "tolvar is the command-line toolkit of the MIRQ monorepo. `tolvar ci logs` lists"
  "the Forgejo Actions runs of a pull request, a branch or main, and the tasks of"
  "a run, from the Forgejo REST API over HTTPS. It prints the log of a task, or of"
  "every task of a run, read from the Forgejo pod with kubectl and decompressed"
  "with zstd. Its completion for bash, zsh and fish offers live values from the"
  "server: run and task numbers, open pull requests, branches.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://forgejo.example.com/orvanel/tolvar")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB TGZ)
else()
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# dpkg-shlibdeps (packages dpkg-dev and file) finds the libraries the binary links; libcurl
# is named as well, as the program may load it at run time, where dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libcurl4)
# The trust store for HTTPS; zstd for `--logs` (kubectl is not a Debian package);
# bash-completion, without which bash completes nothing (apt installs Recommends).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, zstd, bash-completion")
# Directories the package shares with others keep the usual modes (0755), whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# What Debian's policy asks of the .deb beyond the install rules: the copyright file, a
# changelog and compressed man pages (packaging/deb_staging.cmake, run on the staged tree).
string(TIMESTAMP CPACK_TOLVAR_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(CPACK_TOLVAR_VERSION ${PROJECT_VERSION})
set(CPACK_TOLVAR_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb_staging.cmake)

include(CPack)
