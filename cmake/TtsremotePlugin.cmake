# ttsremote_add_plugin(NAME [MACOS_MINIMUM VERSION])
#
# Builds NAME/NAME.cpp as a plug-in in both flavours:
#   sim      ${CMAKE_BINARY_DIR}/sim/libNAME.so      linked with the shared simulated desktop
#   desktop  ${CMAKE_BINARY_DIR}/plugins/libNAME.so  linked statically with the real backend,
#            wherever one is built (TTSREMOTE_DESKTOP_BACKEND names its target)
# Each exports `execute` and nothing else, has its bare file name as SONAME / install name, and
# depends on no other plug-in.

set(TTSREMOTE_PLUGIN_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/plugin-exports.map)

function(_ttsremote_plugin_flavour target name source backend output_dir macos_minimum)
  add_library(${target} SHARED ${source})
  target_link_libraries(${target} PRIVATE ttsremote-core ${backend})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(APPLE)
    target_compile_options(${target} PRIVATE -mmacosx-version-min=${macos_minimum})
    target_link_options(${target} PRIVATE
      -mmacosx-version-min=${macos_minimum}
      -Wl,-install_name,lib${name}.dylib
      -Wl,-exported_symbol,_execute)
  else()
    # The version script keeps every symbol of the static libraries local too.
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${TTSREMOTE_PLUGIN_EXPORTS}
      -Wl,--exclude-libs,ALL)
    set_target_properties(${target} PROPERTIES
      LINK_DEPENDS ${TTSREMOTE_PLUGIN_EXPORTS}
      BUILD_RPATH "$ORIGIN/../lib"
      INSTALL_RPATH "$ORIGIN/../lib")
  endif()
endfunction()

function(ttsremote_add_plugin name)
  cmake_parse_arguments(PLUGIN "" "MACOS_MINIMUM" "" ${ARGN})
  if(NOT PLUGIN_MACOS_MINIMUM)
    set(PLUGIN_MACOS_MINIMUM 13)
  endif()
  set(source ${CMAKE_SOURCE_DIR}/${name}/${name}.cpp)
  _ttsremote_plugin_flavour(${name}-sim ${name} ${source} ttsremote-sim
                            ${CMAKE_BINARY_DIR}/sim ${PLUGIN_MACOS_MINIMUM})
  if(TTSREMOTE_DESKTOP_BACKEND)
    _ttsremote_plugin_flavour(${name}-desktop ${name} ${source} ${TTSREMOTE_DESKTOP_BACKEND}
                              ${CMAKE_BINARY_DIR}/plugins ${PLUGIN_MACOS_MINIMUM})
    set_property(GLOBAL APPEND PROPERTY TTSREMOTE_DESKTOP_PLUGINS ${name}-desktop)
  endif()
  set_property(GLOBAL APPEND PROPERTY TTSREMOTE_PLUGINS ${name})
  set_property(GLOBAL APPEND PROPERTY TTSREMOTE_SIM_PLUGINS ${name}-sim)
endfunction()
