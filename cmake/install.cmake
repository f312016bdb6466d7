# Installation on Linux: both programs, their manual pages, the desktop entry,
# the icon (SVG and the PNG sizes menus look up), the AppStream metadata, the
# documentation and an example systemd unit, in the usual places under the prefix.
include(GNUInstallDirs)

set(TOVASK_APP_ID org.example.tovask.ftp)
set(TOVASK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tovask-ftp)

install(TARGETS tovask-ftpd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tovask-ftp)
  install(TARGETS tovask-ftp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The desktop entry's StartupWMClass is the window's title (its X11 class),
# written in by a small program compiled with the title's constant.
add_executable(write_desktop_entry ${CMAKE_SOURCE_DIR}/cmake/write_desktop_entry.cpp)
target_include_directories(write_desktop_entry PRIVATE ${CMAKE_SOURCE_DIR}/src)
set(TOVASK_DESKTOP_ENTRY ${CMAKE_BINARY_DIR}/data/tovask-ftp.desktop)
add_custom_command(
  OUTPUT ${TOVASK_DESKTOP_ENTRY}
  COMMAND write_desktop_entry ${CMAKE_SOURCE_DIR}/data/tovask-ftp.desktop.in
          ${TOVASK_DESKTOP_ENTRY} ${PROJECT_VERSION}
  DEPENDS write_desktop_entry ${CMAKE_SOURCE_DIR}/data/tovask-ftp.desktop.in
  COMMENT "Writing the desktop entry with the window's title")
add_custom_target(tovask_desktop_entry ALL DEPENDS ${TOVASK_DESKTOP_ENTRY})
install(FILES ${TOVASK_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_SOURCE_DIR}/data/tovask-ftp.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/data/${TOVASK_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/${TOVASK_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons: the drawing itself, and PNGs rendered from it at build time for menus
# and docks that do not read SVG.
set(icon_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${CMAKE_SOURCE_DIR}/data/tovask-ftp.svg DESTINATION ${icon_dir}/scalable/apps)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_pngs)
foreach(size 16 24 32 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/data/icons/${size}/tovask-ftp.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/data/icons/${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/data/tovask-ftp.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/data/tovask-ftp.svg
    COMMENT "Rendering the ${size}px icon")
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${icon_dir}/${size}x${size}/apps)
endforeach()
add_custom_target(tovask_icons ALL DEPENDS ${icon_pngs})

# Debian wants the changelog and the manual pages compressed, reproducibly
# (no name, no time stamp).
set(gzipped)
function(tovask_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND gzip -9nc ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}")
  set(gzipped ${gzipped} ${output} PARENT_SCOPE)
endfunction()
tovask_gzip(${CMAKE_SOURCE_DIR}/data/package/changelog ${CMAKE_BINARY_DIR}/data/changelog.gz)
foreach(page tovask-ftp.1 tovask-ftpd.1)
  tovask_gzip(${CMAKE_SOURCE_DIR}/data/man/${page} ${CMAKE_BINARY_DIR}/data/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/data/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(tovask_gzipped ALL DEPENDS ${gzipped})
install(FILES ${CMAKE_BINARY_DIR}/data/changelog.gz ${CMAKE_SOURCE_DIR}/data/package/copyright
        DESTINATION ${TOVASK_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/package/tovask-ftpd.service
        DESTINATION ${TOVASK_DOC_DIR}/examples)
