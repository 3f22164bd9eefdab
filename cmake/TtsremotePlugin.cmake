# How a plug-in is built.
#
# ttsremote_add_flavour(NAME BACKEND OUTPUT_DIR)
#   A backend registers the flavour it makes: every plug-in is then built once more from its one
#   source, linked with the core and BACKEND, into OUTPUT_DIR/libNAME.so (target PLUGIN-NAME).
#   The targets of a flavour are listed in the global property TTSREMOTE_<NAME>_PLUGINS (NAME in
#   upper case, '-' as '_'). Register flavours before the plug-ins are added.
#
# ttsremote_add_plugin(NAME)
#   Builds NAME/NAME.cpp in every registered flavour. Each exports `execute` and nothing else,
#   has its bare file name as SONAME / install name (on Windows: libNAME.dll, static, importing
#   only system DLLs), and depends on no other plug-in. A plug-in's include path is the core's
#   public headers and nothing else. The oldest macOS it runs on comes from its descriptor,
#   NAME/plugin.h (the line `.macosMinimum = N,`); the names are listed, in order, in the global
#   property TTSREMOTE_PLUGINS, and each one's minimum in TTSREMOTE_PLUGIN_<NAME>_MACOS_MINIMUM.
#
# ttsremote_write_catalogue(OUT)
#   Writes OUT, a C++ source that includes every plug-in's descriptor and lists them in the order
#   of their names: the host's catalogue, `plugins()` of host/plugins.h. Compile it with the
#   source root on its include path.
#
# ttsremote_write_plugin_list(OUT)
#   Writes OUT, one line per plug-in, "NAME MINIMUM" (the minimum as "13.0"): what the scripts
#   that build and check the dylibs and DLLs read.

set(TTSREMOTE_PLUGIN_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/plugin-exports.map)

function(ttsremote_add_flavour name backend output_dir)
  set_property(GLOBAL APPEND PROPERTY TTSREMOTE_FLAVOURS ${name})
  set_property(GLOBAL PROPERTY TTSREMOTE_FLAVOUR_${name}_BACKEND ${backend})
  set_property(GLOBAL PROPERTY TTSREMOTE_FLAVOUR_${name}_DIR ${output_dir})
endfunction()

# The global property that lists a flavour's plug-in targets.
function(ttsremote_flavour_property flavour out)
  string(MAKE_C_IDENTIFIER "${flavour}" id)
  string(TOUPPER "${id}" id)
  set(${out} TTSREMOTE_${id}_PLUGINS PARENT_SCOPE)
endfunction()

# What a plug-in of the flavour compiles and links with; also what the layer checks compile with.
function(ttsremote_link_as_plugin target flavour)
  get_property(backend GLOBAL PROPERTY TTSREMOTE_FLAVOUR_${flavour}_BACKEND)
  target_link_libraries(${target} PRIVATE ttsremote-core ${backend})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

function(_ttsremote_plugin_flavour name source flavour macos_minimum)
  set(target ${name}-${flavour})
  get_property(output_dir GLOBAL PROPERTY TTSREMOTE_FLAVOUR_${flavour}_DIR)
  add_library(${target} SHARED ${source})
  ttsremote_link_as_plugin(${target} ${flavour})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${output_dir})
  if(APPLE)
    # CMake passes its own -install_name; an empty folder makes it the bare file name.
    # -dead_strip leaves each plug-in only the code, and so the imports, that its sequence uses.
    set_target_properties(${target} PROPERTIES
      INSTALL_NAME_DIR ""
      BUILD_WITH_INSTALL_NAME_DIR ON)
    target_compile_options(${target} PRIVATE -mmacosx-version-min=${macos_minimum})
    target_link_options(${target} PRIVATE
      -mmacosx-version-min=${macos_minimum}
      -Wl,-exported_symbol,_execute
      -Wl,-dead_strip)
  elseif(WIN32)
    # execute is the one __declspec(dllexport) (TTSREMOTE_EXPORT): with it nothing is exported
    # automatically, and the static libraries' symbols stay inside. A DLL is a runtime file.
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${output_dir})
    target_link_options(${target} PRIVATE
      -Wl,--exclude-all-symbols
      -Wl,--gc-sections)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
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
  ttsremote_flavour_property(${flavour} property)
  set_property(GLOBAL APPEND PROPERTY ${property} ${target})
endfunction()

# The one fact of the descriptor that the build needs before anything is compiled.
function(_ttsremote_descriptor_minimum name out)
  set(descriptor ${CMAKE_SOURCE_DIR}/${name}/plugin.h)
  if(NOT EXISTS ${descriptor})
    message(FATAL_ERROR "plug-in ${name}: ${descriptor} is missing (every plug-in has a descriptor)")
  endif()
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${descriptor})
  file(STRINGS ${descriptor} lines REGEX "^[ ]*\\.macosMinimum = [0-9]+,$")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "plug-in ${name}: ${descriptor} must hold one line `.macosMinimum = N,`")
  endif()
  string(REGEX MATCH "[0-9]+" minimum "${lines}")
  set(${out} ${minimum} PARENT_SCOPE)
endfunction()

function(ttsremote_add_plugin name)
  _ttsremote_descriptor_minimum(${name} minimum)
  set(source ${CMAKE_SOURCE_DIR}/${name}/${name}.cpp)
  get_property(flavours GLOBAL PROPERTY TTSREMOTE_FLAVOURS)
  foreach(flavour IN LISTS flavours)
    _ttsremote_plugin_flavour(${name} ${source} ${flavour} ${minimum})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TTSREMOTE_PLUGINS ${name})
  set_property(GLOBAL PROPERTY TTSREMOTE_PLUGIN_${name}_MACOS_MINIMUM ${minimum})
endfunction()

function(_ttsremote_sorted_plugins out)
  get_property(names GLOBAL PROPERTY TTSREMOTE_PLUGINS)
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(ttsremote_write_catalogue out)
  _ttsremote_sorted_plugins(names)
  set(includes "")
  set(checks "")
  set(entries "")
  foreach(name IN LISTS names)
    string(APPEND includes "#include \"${name}/plugin.h\"\n")
    string(APPEND checks "static_assert(${name}::kDescriptor.module == \"${name}\", "
                         "\"${name}/plugin.h names another module\");\n"
                         "static_assert(${name}::kDescriptor.parameters.size() <= kMaxArguments, "
                         "\"lib${name} takes more arguments than the host can pass\");\n")
    string(APPEND entries "    ${name}::kDescriptor,\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out} @ONLY CONTENT [=[
// Written by the build (ttsremote_write_catalogue) from the list of plug-ins: do not edit.
#include "plugins.h"

@includes@
namespace ttsremote::host {

@checks@
std::span<const PluginInfo> plugins() {
  static constexpr PluginInfo kCatalogue[] = {
@entries@  };
  return kCatalogue;
}

}  // namespace ttsremote::host
]=])
endfunction()

function(ttsremote_write_plugin_list out)
  _ttsremote_sorted_plugins(names)
  set(text "")
  foreach(name IN LISTS names)
    get_property(minimum GLOBAL PROPERTY TTSREMOTE_PLUGIN_${name}_MACOS_MINIMUM)
    string(APPEND text "${name} ${minimum}.0\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}")
endfunction()
