#include "served_file_check.h"

#include "apache_module.h"

int RefuseSideFile(request_rec*, const char*) { return OK; }
