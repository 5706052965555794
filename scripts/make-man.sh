#!/bin/sh
# Writes the manual page quivex(1) on standard output, from the help texts of the quivex
# program given as the argument (so the page always lists the options the program has).
set -eu
quivex="$1"

# Help text as a no-fill block; roff's escape character and leading dots are neutralised.
block() {
  printf '.nf\n'
  "$quivex" "$@" | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
  printf '.fi\n'
}

version=$("$quivex" --version | sed 's/^quivex //')
cat <<MAN
.TH QUIVEX 1 "" "quivex $version" "User Commands"
.SH NAME
quivex \- expand pages through the Quivex module, or serve them over HTTP
.SH SYNOPSIS
.B quivex expand
.I PAGE
[\fIOPTIONS\fR]
.br
.B quivex serve
[\fIOPTIONS\fR]
.br
.B quivex \-\-version
.SH DESCRIPTION
MAN
block --help
printf '.SH "QUIVEX EXPAND"\n'
block expand --help
printf '.SH "QUIVEX SERVE"\n'
block serve --help
cat <<'MAN'
.SH ENVIRONMENT
.TP
.B QUIVEX_REGISTRY
The registry file (set by \-\-registry); by default ~/.config/quivex/registry.reg.
.TP
.B QUIVEX_PROFILE_DIR
Directory of INI files that scripts name without a directory.
.TP
.B QUIVEX_FSYNC
1: flush INI files to disk before each replace.
.TP
.B QUIVEX_MODULE
Path of libquivex.so, instead of the one installed with the program.
.SH FILES
.TP
.I PAGE.ini, PAGE.log, PAGE.err
The page's configuration and counter, its access log and its error file, beside it.
.TP
.I /etc/quivex/quivex.env
Settings of quivex.service: document root, registry file, listening address.
.TP
.I /usr/share/quivex/registry.reg
An example registry file.
.TP
.I /usr/share/quivex/site/
The example site; the package copies it into an empty /var/www/quivex on its first
installation.
.TP
.I /usr/share/quivex/apache2/quivex.load, quivex.conf
mod_quivex's snippets for a2enmod (make install-apache, or the package, puts them in
/etc/apache2/mods-available/).
.TP
.I /usr/lib/debug/.build-id/
The debug information of the stripped program and modules (package quivex-dbgsym).
.SH SEE ALSO
The reference documents in /usr/share/doc/quivex/docs/.
MAN
