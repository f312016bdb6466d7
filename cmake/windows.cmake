# Windows side, once every target exists: the lower-case tables, the programs'
# resources, the tests' runs under Wine, the installer and the zip.

# The full lower-case mapping for systems without icu.dll, generated from
# Debian's copy of the Unicode Character Database.
set(TOVASK_UCD_DIR /usr/share/unicode CACHE PATH "Unicode Character Database (unicode-data)")
set(lower_table ${CMAKE_BINARY_DIR}/generated/lower_case_table.inc)
add_custom_command(
  OUTPUT ${lower_table}
  COMMAND python3 ${CMAKE_SOURCE_DIR}/cmake/make_lower_case_table.py ${TOVASK_UCD_DIR} ${lower_table}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/make_lower_case_table.py ${TOVASK_UCD_DIR}/UnicodeData.txt
          ${TOVASK_UCD_DIR}/SpecialCasing.txt ${TOVASK_UCD_DIR}/DerivedCoreProperties.txt
  COMMENT "Generating the lower-case tables")
target_sources(tovask_platform PRIVATE ${lower_table})
target_include_directories(tovask_platform PRIVATE ${CMAKE_BINARY_DIR}/generated)

# The program's icon, drawn as data/tovask-ftp.svg, as a Windows .ico: PNG
# renderings of the standard sizes (the largest kept compressed).
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
set(TOVASK_ICO ${CMAKE_BINARY_DIR}/generated/tovask-ftp.ico)
set(icon_svg ${CMAKE_SOURCE_DIR}/data/tovask-ftp.svg)
set(icon_commands)
set(icon_pngs)
foreach(size 16 20 24 32 40 48 64 256)
  set(png ${CMAKE_BINARY_DIR}/generated/icon-${size}.png)
  list(APPEND icon_commands COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon_svg})
  if(size EQUAL 256)
    list(APPEND icon_pngs -r ${png})
  else()
    list(APPEND icon_pngs ${png})
  endif()
endforeach()
add_custom_command(
  OUTPUT ${TOVASK_ICO}
  ${icon_commands}
  COMMAND ${ICOTOOL} -c -o ${TOVASK_ICO} ${icon_pngs}
  DEPENDS ${icon_svg}
  COMMENT "Making tovask-ftp.ico from data/tovask-ftp.svg")
add_custom_target(tovask_icon DEPENDS ${TOVASK_ICO})

# Version information, the icon and the application manifest in each program.
enable_language(RC)
function(tovask_windows_resources target description icon_name)
  if(NOT TARGET ${target})
    return()
  endif()
  set(TOVASK_RC_NAME ${target})
  set(TOVASK_RC_FILE ${target}.exe)
  set(TOVASK_RC_DESCRIPTION ${description})
  set(TOVASK_RC_ICON_NAME ${icon_name})
  set(TOVASK_RC_MANIFEST ${CMAKE_BINARY_DIR}/generated/${target}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows_app.manifest.in ${TOVASK_RC_MANIFEST} @ONLY)
  set(rc ${CMAKE_BINARY_DIR}/generated/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows_version.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${TOVASK_ICO};${TOVASK_RC_MANIFEST}")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} tovask_icon)
endfunction()
tovask_windows_resources(tovask-ftp "Tovask FTP Server" GLFW_ICON)
tovask_windows_resources(tovask-ftpd "Tovask FTP Server without a window" APP_ICON)

# Each program carries that manifest where Windows looks for it.
if(TOVASK_BUILD_TESTS)
  find_program(WRESTOOL wrestool REQUIRED)
  foreach(program tovask-ftp tovask-ftpd)
    if(TARGET ${program})
      add_test(NAME manifest_${program}
               COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/wine/manifest_test.py
                       ${WRESTOOL} $<TARGET_FILE:${program}>)
    endif()
  endforeach()
endif()

# The window program is a GUI-subsystem program: no console opens beside it.
if(TARGET tovask-ftp)
  set_target_properties(tovask-ftp PROPERTIES WIN32_EXECUTABLE ON)
endif()

# The window program under Wine in Xvfb with openbox, logged into by a real
# FTP client; listens on the default port 21 and passive range. Its own Wine
# prefix has that display as its desktop.
if(TARGET tovask-ftp AND TOVASK_BUILD_TESTS)
  add_executable(is_zoomed ${CMAKE_SOURCE_DIR}/tests/wine/is_zoomed.cpp)
  target_link_options(is_zoomed PRIVATE -static)
  add_test(NAME window_e2e_wine
           COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/window_e2e_wine.sh $<TARGET_FILE:tovask-ftp>
                   $<TARGET_FILE:is_zoomed> ${CMAKE_BINARY_DIR}/window-screenshot.png
                   "${TOVASK_DEFAULT_USER_PASSWORD}" ${CMAKE_BINARY_DIR}/wine-window)
  set_tests_properties(window_e2e_wine PROPERTIES RESOURCE_LOCK "port21;passive_default"
                                                  TIMEOUT 180)
endif()

# The card of connected sessions under Wine: a slowed download's row, its bar
# and its cut-off button, in a network namespace and a Wine prefix of its own;
# its screenshots (window-windows.png, window-sessions-windows.png) are the
# README's.
if(TARGET tovask-ftp AND TOVASK_BUILD_TESTS)
  add_test(NAME window_live_wine
           COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/window_live_wine.sh $<TARGET_FILE:tovask-ftp>
                   "${TOVASK_DEFAULT_USER_PASSWORD}" ${CMAKE_BINARY_DIR}/window-shots
                   ${CMAKE_BINARY_DIR}/wine-live)
  set_tests_properties(window_live_wine PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77)
endif()

# A Turkish Windows (code page 1254): the client tests once more, Turkish
# names in the root, a user's folder, files and the window's log; in a
# network namespace and a Wine prefix of their own.
if(TARGET tovask-ftp AND TARGET tovask-ftpd AND TOVASK_BUILD_TESTS)
  add_test(NAME turkish_wine
           COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/turkish_wine.sh $<TARGET_FILE:tovask-ftpd>
                   $<TARGET_FILE:tovask-ftp> "${TOVASK_DEFAULT_USER_PASSWORD}"
                   ${CMAKE_BINARY_DIR}/window-shots ${CMAKE_BINARY_DIR}/wine-tr)
  set_tests_properties(turkish_wine PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
endif()

include(${CMAKE_SOURCE_DIR}/cmake/windows_installer.cmake)

# The zip for Windows users: both programs and how to run them.
foreach(program tovask-ftp tovask-ftpd)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION . COMPONENT programs)
  endif()
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/data/windows/README.txt DESTINATION . COMPONENT programs)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tovask-ftp)
set(CPACK_PACKAGE_VENDOR Tovask)
set(CPACK_PACKAGE_FILE_NAME tovask-ftp-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_STRIP_FILES ON)
include(CPack)
