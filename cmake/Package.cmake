# The Debian package (scripts/package runs cpack): kalvo32_VERSION_ARCH.deb with the
# install rules' files. The shared libraries it needs are computed by dpkg-shlibdeps; only
# what the program loads at run time is named here.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalvo32)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Morvane Software")
set(KALVO_PACKAGE_MAINTAINER "ISDN Kalvo developers <kalvo32@morvane.de>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${KALVO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "caller ID monitor and answering machine for ISDN lines")
# The summary above is its first line; an empty line separates paragraphs.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"ISDN Kalvo listens on every ISDN controller through a CAPI 2.0 driver
(libcapi20), shows and lists every call with the caller's name from its own
names database, keeps a call journal, rings per MSN or caller, starts programs
with the call's data, answers calls with announcements and records messages.

Calls are published to scripts (kalvo-dde) and to client instances on other
computers. kalvo32 --headless runs it as a line server without a desktop,
also as the systemd user unit kalvo32-server. kalvo-line, a virtual ISDN
exchange, lets the program be tried without ISDN hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcapi20 is loaded with dlopen by kalvo-capi-host, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcapi20-3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# Directories the package shares with others are not its own.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
