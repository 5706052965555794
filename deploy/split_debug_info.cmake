# Runs at install time for one installed program or library (quivex_install_binary in
# install_binary.cmake). Its debug information goes into a file of its own,
#   PREFIX/lib/debug/.build-id/NN/NNNN....debug
# (the layout gdb and the other debuggers search by the build ID in the file), and the
# installed copy is stripped and given a .gnu_debuglink naming that file.
#
#   QUIVEX_SPLIT_ACTION strip  the installed copy QUIVEX_SPLIT_FILE (a path of the prefix):
#                              write its debug file, then strip it. When only one component
#                              is installed (the packages: the debug file is the other
#                              one's), the debug file made here is removed again.
#   QUIVEX_SPLIT_ACTION debug  the debug file alone, from the build's QUIVEX_SPLIT_FILE
#                              (the same bytes that were installed): for the debug package.
#                              Kept as it is when the strip step has just written it.
set(root "$ENV{DESTDIR}")

function(quivex_build_id file result)
  execute_process(COMMAND "${QUIVEX_READELF}" -n "${file}" OUTPUT_VARIABLE notes
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${file} has no build ID (linked without --build-id)")
  endif()
  set(${result} "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

function(quivex_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}: ${errors}")
  endif()
endfunction()

if(QUIVEX_SPLIT_ACTION STREQUAL "strip")
  set(binary "${root}${QUIVEX_SPLIT_FILE}")
else()
  set(binary "${QUIVEX_SPLIT_FILE}")
endif()
quivex_build_id("${binary}" id)
set(debug_file "${root}${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/${id}.debug")
get_filename_component(debug_dir "${debug_file}" DIRECTORY)
# A binary without debug information (a build without -g, or a copy stripped already) has
# none to give: no debug file is written for it, and an existing one is left as it is
# rather than replaced by an empty one.
execute_process(COMMAND "${QUIVEX_READELF}" -S --wide "${binary}" OUTPUT_VARIABLE sections)
set(has_debug_info FALSE)
if(sections MATCHES " \\.debug_info ")
  set(has_debug_info TRUE)
endif()

if(QUIVEX_SPLIT_ACTION STREQUAL "strip" AND NOT has_debug_info)
  quivex_run("${QUIVEX_OBJCOPY}" --strip-unneeded --remove-section=.comment "${binary}")
elseif(QUIVEX_SPLIT_ACTION STREQUAL "strip")
  set(had_debug_file FALSE)
  if(EXISTS "${debug_file}")
    set(had_debug_file TRUE)
  endif()
  file(MAKE_DIRECTORY "${debug_dir}")
  quivex_run("${QUIVEX_OBJCOPY}" --only-keep-debug "${binary}" "${debug_file}")
  file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  quivex_run("${QUIVEX_OBJCOPY}" --strip-unneeded --remove-section=.comment
             "--add-gnu-debuglink=${debug_file}" "${binary}")
  if(CMAKE_INSTALL_COMPONENT AND NOT had_debug_file)
    file(REMOVE "${debug_file}")
    # The directories made for it (.build-id/NN, .build-id, debug), as far as they are empty.
    set(dir "${debug_dir}")
    foreach(level RANGE 2)
      file(GLOB left "${dir}/*" "${dir}/.*")
      if(left)
        break()
      endif()
      file(REMOVE_RECURSE "${dir}")  # empty
      get_filename_component(dir "${dir}" DIRECTORY)
    endforeach()
  else()
    message(STATUS "Installing: ${debug_file}")
  endif()
elseif(has_debug_info AND (NOT EXISTS "${debug_file}" OR CMAKE_INSTALL_COMPONENT))
  message(STATUS "Installing: ${debug_file}")
  file(MAKE_DIRECTORY "${debug_dir}")
  quivex_run("${QUIVEX_OBJCOPY}" --only-keep-debug "${binary}" "${debug_file}")
  file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
