#pragma once
// Subcommands of the quivex program; each returns the process exit status.
int RunExpand(int argc, char** argv);  // quivex expand PAGE [options]
int RunServe(int argc, char** argv);   // quivex serve [options]
int RunLint(int argc, char** argv);    // quivex lint [options] PATH...
