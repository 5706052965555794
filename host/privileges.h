#pragma once
// Running quivex serve as a user of its own. Scripts in pages reach whatever the server's
// user may reach (that is what FILE and the INI functions are for), so the server binds
// its port as root when it must and then becomes an unprivileged user.
#include <string>

// Becomes user name with its group and no other groups (setgroups, setgid, setuid, in that
// order, each checked), and makes sure root cannot be taken back; HOME, USER and LOGNAME
// become the user's. Without root, only the caller's own user is accepted. False with a
// one-line reason.
bool BecomeUser(const std::string& name, std::string* error);

// True when the process runs as root.
bool RunsAsRoot();
