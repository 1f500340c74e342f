# Packages of what the install rules install: a .deb (Linux) and a .tar.gz.
#   cmake --build --preset release --target package     (or: cd build/release && cpack)
set(CPACK_PACKAGE_NAME tolvar)
set(CPACK_PACKAGE_VENDOR MIRQ)
set(CPACK_PACKAGE_CONTACT "MIRQ developers <dev@mirq.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "MIRQ tolvar monorepo toolkit: Forgejo Actions runs, tasks and logs")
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
# The trust store for HTTPS; zstd for `--logs` (kubectl is not a Debian package).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, zstd")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)

include(CPack)
