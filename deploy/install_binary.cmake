# quivex_install_binary(TARGET DESTINATION): installs a program or library below the prefix
# stripped of its debug information (component quivex), which goes into a separate file
# below PREFIX/lib/debug/.build-id/ (component dbgsym, the package quivex-dbgsym); a plain
# make install installs both. See split_debug_info.cmake.
function(quivex_install_binary target destination)
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/split_debug_info.cmake")
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT quivex
                            LIBRARY DESTINATION ${destination} COMPONENT quivex)
  set(tools "
    set(QUIVEX_OBJCOPY \"${CMAKE_OBJCOPY}\")
    set(QUIVEX_READELF \"${CMAKE_READELF}\")")
  install(CODE "${tools}
    set(QUIVEX_SPLIT_ACTION strip)
    set(QUIVEX_SPLIT_FILE \"\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")
    include(\"${script}\")" COMPONENT quivex)
  install(CODE "${tools}
    set(QUIVEX_SPLIT_ACTION debug)
    set(QUIVEX_SPLIT_FILE \"$<TARGET_FILE:${target}>\")
    include(\"${script}\")" COMPONENT dbgsym)
endfunction()
