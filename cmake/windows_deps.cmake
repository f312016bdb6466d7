# Windows side: the window program's libraries, compiled for MinGW-w64 from
# Debian's own source packages (imgui, glfw3, freetype) of the same release as
# the Linux build's, which scripts/windows-setup.sh unpacks under build/deps;
# GoogleTest from the sources that Debian's libgtest-dev ships.
# Defines the targets tovask_imgui (Dear ImGui with its GLFW/OpenGL3 backends
# and FreeType builder) and tovask_glfw (GLFW and OpenGL), as src/ui expects.

# Tests run the .exe files under Wine, in a Wine prefix of this build, through
# generated scripts: wine-run (PROGRAM.exe ARGS...) and one per program.
set(TOVASK_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
function(tovask_wine_script output program)
  set(TOVASK_WINE_PROGRAM_NAME "${program}")
  set(TOVASK_WINE_PROGRAM "")
  if(program)
    set(TOVASK_WINE_PROGRAM "\"${program}\"")
  else()
    set(TOVASK_WINE_PROGRAM_NAME "a Windows program")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/tests/wine/wine_program.sh.in ${output} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endfunction()
tovask_wine_script(${CMAKE_BINARY_DIR}/wine-run "")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

set(TOVASK_WIN_DEPS_DIR ${CMAKE_SOURCE_DIR}/build/deps CACHE PATH
    "Folder of the Windows side's unpacked source packages (scripts/windows-setup.sh)")

if(TOVASK_BUILD_GUI)
  foreach(dep imgui glfw3 freetype)
    if(NOT EXISTS ${TOVASK_WIN_DEPS_DIR}/${dep}/debian/changelog)
      message(FATAL_ERROR "${TOVASK_WIN_DEPS_DIR}/${dep} is missing: run scripts/windows-setup.sh")
    endif()
  endforeach()
  # Third-party code is compiled with its warnings off (-w).

  # FreeType without its optional companions (none of them is used for TTF).
  foreach(opt ZLIB BZIP2 PNG HARFBUZZ BROTLI)
    set(FT_DISABLE_${opt} ON CACHE BOOL "" FORCE)
  endforeach()
  set(SKIP_INSTALL_ALL ON CACHE BOOL "" FORCE)
  add_subdirectory(${TOVASK_WIN_DEPS_DIR}/freetype ${CMAKE_BINARY_DIR}/deps/freetype EXCLUDE_FROM_ALL)
  target_compile_options(freetype PRIVATE -w)

  set(GLFW_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
  set(GLFW_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(GLFW_BUILD_DOCS OFF CACHE BOOL "" FORCE)
  set(GLFW_INSTALL OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TOVASK_WIN_DEPS_DIR}/glfw3 ${CMAKE_BINARY_DIR}/deps/glfw3 EXCLUDE_FROM_ALL)
  target_compile_options(glfw PRIVATE -w)

  # Dear ImGui as Debian builds it (its Makefile), with the bundled stb parts.
  set(imgui_dir ${TOVASK_WIN_DEPS_DIR}/imgui)
  add_library(tovask_imgui_lib STATIC
    ${imgui_dir}/imgui.cpp ${imgui_dir}/imgui_draw.cpp ${imgui_dir}/imgui_tables.cpp
    ${imgui_dir}/imgui_widgets.cpp ${imgui_dir}/misc/cpp/imgui_stdlib.cpp
    ${imgui_dir}/backends/imgui_impl_glfw.cpp ${imgui_dir}/backends/imgui_impl_opengl3.cpp
    ${imgui_dir}/misc/freetype/imgui_freetype.cpp)
  target_include_directories(tovask_imgui_lib SYSTEM PUBLIC
    ${imgui_dir} ${imgui_dir}/backends ${imgui_dir}/misc/cpp ${imgui_dir}/misc/freetype)
  target_compile_options(tovask_imgui_lib PRIVATE -w)
  target_link_libraries(tovask_imgui_lib PUBLIC freetype glfw opengl32)

  add_library(tovask_imgui INTERFACE)
  target_link_libraries(tovask_imgui INTERFACE tovask_imgui_lib)
  add_library(tovask_glfw INTERFACE)
  target_link_libraries(tovask_glfw INTERFACE glfw opengl32)
endif()

if(TOVASK_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/deps/googletest EXCLUDE_FROM_ALL)
endif()

# The end-to-end client tests get the runner through its Wine script.
tovask_wine_script(${CMAKE_BINARY_DIR}/tovask-ftpd.wine ${CMAKE_BINARY_DIR}/tovask-ftpd.exe)
set(TOVASK_FTPD_COMMAND ${CMAKE_BINARY_DIR}/tovask-ftpd.wine)
