#pragma once
// What the mount of a shared file system says about its fitness for files that several
// hosts update: read from /proc/self/mountinfo and, for GlusterFS, from the client graph
// that the mount shows in its .meta tree. Internal to the POSIX platform layer.
#include <cstdint>
#include <string>

// Whether the FUSE daemon of device dev may answer writes before it has made them (and
// past a flush): GlusterFS with write-behind in its client graph, and any FUSE daemon
// that is not GlusterFS, whose ways are unknown.
bool FuseKeepsWritesBack(uint64_t dev);

// What makes dev's mount unfit for files that several hosts count in, in a line: an NFS
// mount whose locks stay on this host, a GlusterFS client with translators that keep
// attributes, bytes or opens of their own (and the volume options that switch them off).
// Empty when there is nothing to say.
std::string MountAdviceFor(uint64_t dev);
