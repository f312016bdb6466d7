# The program is built as one library per layer, and a layer may use only the
# layers below it. Two checks hold that line:
# - at configure time, a layered target that links a target of its own layer
#   or of a higher one stops the configuration;
# - at build time, a source file that includes a header of a higher layer
#   fails the build (cmake/check_includes.cmake), since every header is
#   reachable through the one include folder.
#
# Layers, lowest first. A folder of src/ belongs to the layer named beside it.
set(TOVASK_LAYERS platform base engine activity server app ui program)
set(TOVASK_LAYER_FOLDERS
    "platform=platform" "base=base" "net=base" "engine=engine" "activity=activity"
    "server=server" "app=app" "ui=ui" "program=program")

function(tovask_layer_index layer out)
  list(FIND TOVASK_LAYERS ${layer} index)
  if(index LESS 0)
    message(FATAL_ERROR "unknown layer '${layer}'; the layers are: ${TOVASK_LAYERS}")
  endif()
  set(${out} ${index} PARENT_SCOPE)
endfunction()

# Marks a target as belonging to a layer.
function(tovask_layer target layer)
  tovask_layer_index(${layer} index)
  set_property(TARGET ${target} PROPERTY TOVASK_LAYER ${index})
  set_property(GLOBAL APPEND PROPERTY TOVASK_LAYERED_TARGETS ${target})
endfunction()

# Called once every target exists: each layered target's links point down.
function(tovask_check_layer_links)
  get_property(targets GLOBAL PROPERTY TOVASK_LAYERED_TARGETS)
  foreach(target ${targets})
    get_target_property(mine ${target} TOVASK_LAYER)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(dep ${links} ${interface_links})
      if(NOT TARGET ${dep})
        continue()
      endif()
      get_target_property(theirs ${dep} TOVASK_LAYER)
      if(theirs STREQUAL "theirs-NOTFOUND")
        continue()
      endif()
      if(NOT theirs LESS mine)
        list(GET TOVASK_LAYERS ${mine} my_layer)
        list(GET TOVASK_LAYERS ${theirs} their_layer)
        message(FATAL_ERROR "${target} (layer ${my_layer}) links ${dep} (layer ${their_layer}): "
                            "a layer may link only the layers below it (${TOVASK_LAYERS})")
      endif()
    endforeach()
  endforeach()
endfunction()

# The include check runs as part of every build.
function(tovask_add_include_check)
  set(stamp ${CMAKE_BINARY_DIR}/layer_includes.stamp)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp
       ${CMAKE_SOURCE_DIR}/src/*.hpp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/src "-DLAYERS=${TOVASK_LAYERS}"
            "-DFOLDERS=${TOVASK_LAYER_FOLDERS}" -DSTAMP=${stamp}
            -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
            ${CMAKE_SOURCE_DIR}/cmake/layers.cmake
    COMMENT "Checking that includes point down the layers"
    VERBATIM)
  add_custom_target(tovask_layer_includes ALL DEPENDS ${stamp})
endfunction()
