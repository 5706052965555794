# Writes the service's files for the prefix being installed to (CMAKE_INSTALL_PREFIX at
# install time: cmake --install --prefix, or the package's /usr), below DESTDIR.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(sysconf "/etc")
else()
  set(sysconf "${prefix}/etc")
endif()
set(QUIVEX_BIN "${prefix}/bin/quivex")
set(QUIVEX_ENV_FILE "${sysconf}/quivex/quivex.env")
set(QUIVEX_DATA_DIR "${prefix}/share/quivex")
set(root "$ENV{DESTDIR}")

function(quivex_write template destination)
  message(STATUS "Installing: ${root}${destination}")
  configure_file("${QUIVEX_SOURCE_DEPLOY}/${template}" "${root}${destination}" @ONLY)
endfunction()

quivex_write(quivex.service.in "${prefix}/lib/systemd/system/quivex.service")
quivex_write(sysusers.conf "${prefix}/lib/sysusers.d/quivex.conf")
quivex_write(tmpfiles.conf.in "${prefix}/lib/tmpfiles.d/quivex.conf")
# The settings file is the administrator's: an existing one is kept.
if(EXISTS "${root}${QUIVEX_ENV_FILE}")
  message(STATUS "Keeping: ${root}${QUIVEX_ENV_FILE}")
else()
  quivex_write(quivex.env.in "${QUIVEX_ENV_FILE}")
endif()
