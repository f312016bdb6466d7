# The Windows installer, a setup .exe made with NSIS (Debian's makensis): the
# same programs and README.txt as the zip, stripped, installed per machine
# with a Start-menu entry, an "Apps & features" entry and firewall rules.
# The version, the icon and the ports come from the build, never typed twice.
if(NOT TARGET tovask-ftp OR NOT TARGET tovask-ftpd)
  return()
endif()
find_program(MAKENSIS makensis REQUIRED)

# The firewall rules open the default control port and the passive ports.
file(READ ${CMAKE_SOURCE_DIR}/src/base/constants.hpp constants)
foreach(name DEFAULT_PORT PASSIVE_PORT_FIRST PASSIVE_PORT_LAST)
  if(NOT constants MATCHES "${name} = ([0-9]+);")
    message(FATAL_ERROR "src/base/constants.hpp: no ${name}")
  endif()
  set(${name} ${CMAKE_MATCH_1})
endforeach()
set(TOVASK_FIREWALL_PORTS "${DEFAULT_PORT},${PASSIVE_PORT_FIRST}-${PASSIVE_PORT_LAST}")

file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE TOVASK_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)

set(TOVASK_INSTALLER_STAGE ${CMAKE_BINARY_DIR}/installer-stage)
set(TOVASK_INSTALLER_FILE ${CMAKE_BINARY_DIR}/tovask-ftp-${PROJECT_VERSION}-windows-x64-setup.exe)
set(TOVASK_INSTALLER_NSI ${CMAKE_BINARY_DIR}/generated/installer.nsi)
configure_file(${CMAKE_SOURCE_DIR}/data/windows/installer.nsi.in ${TOVASK_INSTALLER_NSI} @ONLY)

set(stage ${TOVASK_INSTALLER_STAGE})
add_custom_command(
  OUTPUT ${TOVASK_INSTALLER_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_STRIP} -o ${stage}/tovask-ftp.exe $<TARGET_FILE:tovask-ftp>
  COMMAND ${CMAKE_STRIP} -o ${stage}/tovask-ftpd.exe $<TARGET_FILE:tovask-ftpd>
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/windows/README.txt ${stage}/
  COMMAND ${MAKENSIS} -V2 ${TOVASK_INSTALLER_NSI}
  DEPENDS tovask-ftp tovask-ftpd ${TOVASK_INSTALLER_NSI} ${TOVASK_ICO}
          ${CMAKE_SOURCE_DIR}/data/windows/README.txt
  COMMENT "Making the installer with makensis"
  VERBATIM)
add_custom_target(tovask_installer ALL DEPENDS ${TOVASK_INSTALLER_FILE})

# The installer under Wine in a fresh prefix of its own: upgrade, files,
# shortcut, entry, firewall calls, the installed runner serving, uninstall.
if(TOVASK_BUILD_TESTS)
  add_test(NAME installer_wine
           COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/installer_wine.sh ${TOVASK_INSTALLER_FILE}
                   ${MAKENSIS} ${TOVASK_INSTALLER_NSI} ${TOVASK_INSTALLER_STAGE}
                   ${CMAKE_BINARY_DIR}/wine-installer 15021)
  # The installed runner serves a download from the product's passive ports.
  set_tests_properties(installer_wine PROPERTIES TIMEOUT 300 RESOURCE_LOCK passive_default)
endif()
