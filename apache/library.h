#pragma once
// libquivex.so in Apache's processes: checked when the configuration is read, loaded in
// each child after it has taken the server's user, so that the library's files (registry,
// temporary directory) belong to that user.
#include <apr_pools.h>
#include <httpd.h>

// post_config: the library file must be readable, or the server does not start.
int CheckLibraryReadable(apr_pool_t* plog, server_rec* s);

// child_init: sets QUIVEX_REGISTRY, loads the library and calls its version entry points.
void LoadLibraryInChild(apr_pool_t* pool, server_rec* s);

// pre_config: forget the settings of the configuration read before (restarts).
void ResetGlobalConfig();
