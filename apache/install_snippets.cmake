# Writes quivex.load and quivex.conf for the prefix being installed to (CMAKE_INSTALL_PREFIX
# at install time: cmake --install --prefix, make install PREFIX=..., or the package's
# /usr), below DESTDIR. quivex.conf is the administrator's: an existing one is kept.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(sysconf "/etc")
else()
  set(sysconf "${prefix}/etc")
endif()
set(QUIVEX_MODULE_INSTALLED "${prefix}/${QUIVEX_APACHE_MODULE_DIR}/mod_quivex.so")
set(QUIVEX_LIBRARY_INSTALLED "${prefix}/${QUIVEX_LIBRARY_INSTALL_PATH}")
set(QUIVEX_APACHE_REGISTRY "${sysconf}/quivex/apache.reg")
set(QUIVEX_EXAMPLE_REGISTRY "${prefix}/share/quivex/registry.reg")
set(root "$ENV{DESTDIR}")

message(STATUS "Installing: ${root}${QUIVEX_APACHE_CONF_DIR}/quivex.load")
configure_file("${QUIVEX_SOURCE_APACHE}/quivex.load.in"
               "${root}${QUIVEX_APACHE_CONF_DIR}/quivex.load" @ONLY)
if(EXISTS "${root}${QUIVEX_APACHE_CONF_DIR}/quivex.conf")
  message(STATUS "Keeping: ${root}${QUIVEX_APACHE_CONF_DIR}/quivex.conf")
else()
  message(STATUS "Installing: ${root}${QUIVEX_APACHE_CONF_DIR}/quivex.conf")
  configure_file("${QUIVEX_SOURCE_APACHE}/quivex.conf.in"
                 "${root}${QUIVEX_APACHE_CONF_DIR}/quivex.conf" @ONLY)
endif()
