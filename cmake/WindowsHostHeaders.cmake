# The host's header-only libraries (nlohmann/json, CLI11) for a cross-build for Windows: Debian
# installs them for the build machine only, beside its C library's headers, so the host compiles
# with a folder holding links to those two alone, never with /usr/include itself.
set(headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(entry "nlohmann_json::nlohmann_json;nlohmann;json.hpp" "CLI11::CLI11;CLI;CLI.hpp")
  list(GET entry 0 target)
  list(GET entry 1 folder)
  list(GET entry 2 header)
  find_path(TTSREMOTE_${folder}_INCLUDE ${folder}/${header} NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(MAKE_DIRECTORY ${headers})
  file(CREATE_LINK ${TTSREMOTE_${folder}_INCLUDE}/${folder} ${headers}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${headers})
endforeach()
