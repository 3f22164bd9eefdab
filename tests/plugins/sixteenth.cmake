# A sixteenth plug-in is its folder and one line in the list of plug-ins, nothing else: copies the
# source tree, adds libQuenby (a copy of libOrrimel under another name, job and oldest macOS) as a
# folder and one line, configures and builds the copy's host and the new plug-in, and checks that
# the host knows and runs it.
#
#   cmake -DSOURCE=DIR -DWORK=DIR -DGENERATOR=NAME -DCXX=COMPILER -P sixteenth.cmake

foreach(variable SOURCE WORK GENERATOR CXX)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "sixteenth.cmake needs -D${variable}=...")
  endif()
endforeach()

set(copy ${WORK}/source)
set(build ${WORK}/build)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${copy})

# The tree as a clone has it: no build folders, no packages, no git.
file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(entry IN LISTS entries)
  if(entry MATCHES "^(build.*|dist|\\..*)$")
    continue()
  endif()
  file(COPY ${SOURCE}/${entry} DESTINATION ${copy})
endforeach()

# The folder: Orrimel's two files, renamed.
file(MAKE_DIRECTORY ${copy}/Quenby)
foreach(pair "Orrimel.cpp;Quenby.cpp" "plugin.h;plugin.h")
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ ${SOURCE}/Orrimel/${from} text)
  string(REPLACE "Orrimel" "Quenby" text "${text}")
  string(REPLACE "play: Command+B" "play: Command+B, as a sixteenth plug-in" text "${text}")
  string(REPLACE ".macosMinimum = 13," ".macosMinimum = 15," text "${text}")
  file(WRITE ${copy}/Quenby/${to} "${text}")
endforeach()
file(READ ${copy}/Quenby/plugin.h descriptor)
if(NOT descriptor MATCHES "macosMinimum = 15,")
  message(FATAL_ERROR "Orrimel/plugin.h no longer states `.macosMinimum = 13,`; adjust this test")
endif()

# The one line.
file(READ ${copy}/CMakeLists.txt lists)
set(last "ttsremote_add_plugin(Pastoval)\n")
string(FIND "${lists}" "${last}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the list of plug-ins in CMakeLists.txt no longer ends with ${last}")
endif()
string(REPLACE "${last}" "${last}ttsremote_add_plugin(Quenby)\n" lists "${lists}")
file(WRITE ${copy}/CMakeLists.txt "${lists}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}: exit ${status}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} -S ${copy} -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF)
# Two jobs: the rest of the suite runs beside it.
run(${CMAKE_COMMAND} --build ${build} -j 2 --target ttsremote Quenby-sim)

# The catalogue knows it, in the order of the names, with the oldest macOS its descriptor gives.
run(${build}/bin/ttsremote list --json libQuenby)
foreach(expected [=["name":"libQuenby"]=] [=["job":"play: Command+B, as a sixteenth plug-in"]=]
                 [=["macosMinimum":"15.0"]=] [=["built":["sim"]]=])
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "ttsremote list --json libQuenby lacks ${expected}:\n${out}")
  endif()
endforeach()
run(${build}/bin/ttsremote list)
if(NOT out MATCHES "libPastoval[^\n]*\nlibQuenby  ")
  message(FATAL_ERROR "ttsremote list does not show libQuenby after libPastoval:\n${out}")
endif()
file(STRINGS ${build}/plugin-list.txt minimums REGEX "^Quenby ")
if(NOT minimums STREQUAL "Quenby 15.0")
  message(FATAL_ERROR "plugin-list.txt gives Quenby as \"${minimums}\", not \"Quenby 15.0\"")
endif()

# And runs it: its Command+B reaches the built-in editor.
run(${build}/bin/ttsremote simulate --json libQuenby)
if(NOT out MATCHES [=["event":"key-down","key":11,"flags":1048576]=])
  message(FATAL_ERROR "ttsremote simulate libQuenby sent no Command+B:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
