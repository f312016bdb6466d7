# The Debian package (cpack -G DEB in the build folder): its dependencies come
# from the shared libraries the programs really link (dpkg-shlibdeps), and its
# install step grants both programs the capability to listen on port 21.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovask-ftp)
set(CPACK_PACKAGE_VENDOR Tovask)
set(CPACK_PACKAGE_CONTACT "Tovask <maintainers@${TOVASK_WEBSITE_HOST}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop FTP server with a Turkish window")
# CPack puts the summary above this text and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Shares folders over plain FTP (passive mode) from one window that holds the
listen address and port, the root folder, the users with their passwords and
folders, start and stop, and a live activity log. tovask-ftpd is the same
server without a window, for scripts and machines without a display.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://${TOVASK_WEBSITE_HOST})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# setcap, for the install step.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libcap2-bin)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/data/package/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
