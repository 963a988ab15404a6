# A build starts from the newest release key list its studio holds: the
# version, roots and threshold come from the list folder's keys.json, and a
# list of the wrong shape stops the configure.
#   cmake -DSOURCE_DIR=<repository> -DWORK=<scratch folder> -P release_key_list_test.cmake
# With -DROW=<name>, reads only that row's list (used for the refused rows).
cmake_minimum_required(VERSION 3.25)
include("${SOURCE_DIR}/cmake/QuenrithReleaseKeyList.cmake")

string(REPEAT "A" 86 a)
string(REPEAT "B" 86 b)
string(REPEAT "C" 86 c)
set(k1 "${a}==")
set(k2 "${b}==")
set(k3 "${c}==")

# keys.json for a signed list text (JSON inside a JSON string).
function(write_list folder signed)
  string(REPLACE "\"" "\\\"" escaped "${signed}")
  file(WRITE "${folder}/keys.json" "{\"signed\": \"${escaped}\", \"signatures\": []}\n")
endfunction()

if(DEFINED ROW)
  set(folder "${WORK}/${ROW}")
  if(ROW STREQUAL "RepeatedRoot")
    write_list("${folder}" "{\"version\": 2, \"rootKeys\": [\"${k1}\", \"${k1}\"], \"threshold\": 1}")
  elseif(ROW STREQUAL "ThresholdAboveRoots")
    write_list("${folder}" "{\"version\": 2, \"rootKeys\": [\"${k1}\"], \"threshold\": 2}")
  elseif(ROW STREQUAL "NoList")
    file(MAKE_DIRECTORY "${folder}")
  endif()
  quenrith_read_release_key_list("${folder}" keys threshold version)
  return()
endif()

file(REMOVE_RECURSE "${WORK}")
write_list("${WORK}/studio"
  "{\"version\": 3, \"releaseKeys\": [], \"rootKeys\": [\"${k1}\", \"${k2}\", \"${k3}\"], \"threshold\": 2, \"expires\": 1}")
quenrith_read_release_key_list("${WORK}/studio" keys threshold version)
if(NOT version EQUAL 3 OR NOT threshold EQUAL 2 OR NOT keys STREQUAL "${k1},${k2},${k3}")
  message(FATAL_ERROR "read version ${version}, threshold ${threshold}, keys ${keys}")
endif()

# The demo's own list, which the demo launcher is built with.
quenrith_read_release_key_list("${SOURCE_DIR}/demo/release-keys" keys threshold version)
if(NOT threshold EQUAL 2)
  message(FATAL_ERROR "the demo list's threshold is ${threshold}")
endif()

foreach(row RepeatedRoot ThresholdAboveRoots NoList)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${SOURCE_DIR} -DWORK=${WORK} -DROW=${row}
    -P "${CMAKE_CURRENT_LIST_FILE}" RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    message(FATAL_ERROR "${row}: the list was taken")
  endif()
endforeach()
message(STATUS "release key lists: read from the folder, bad ones refused")
