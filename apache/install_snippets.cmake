# Writes quivex.load and quivex.conf for the prefix being installed to (CMAKE_INSTALL_PREFIX
# at install time: cmake --install --prefix, make install PREFIX=..., or the package's
# /usr) into QUIVEX_SNIPPET_DIR below DESTDIR: PREFIX/share/quivex/apache2 with every
# install, Apache's own directory (QUIVEX_APACHE_CONF_DIR) with make install-apache and
# the package. There quivex.conf is the administrator's (QUIVEX_SNIPPET_KEEP_CONF): an
# existing one is kept.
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
set(dir "$ENV{DESTDIR}${QUIVEX_SNIPPET_DIR}")

message(STATUS "Installing: ${dir}/quivex.load")
configure_file("${QUIVEX_SOURCE_APACHE}/quivex.load.in" "${dir}/quivex.load" @ONLY)
if(QUIVEX_SNIPPET_KEEP_CONF AND EXISTS "${dir}/quivex.conf")
  message(STATUS "Keeping: ${dir}/quivex.conf")
else()
  message(STATUS "Installing: ${dir}/quivex.conf")
  configure_file("${QUIVEX_SOURCE_APACHE}/quivex.conf.in" "${dir}/quivex.conf" @ONLY)
endif()
