// SCAFFOLD: placeholder so that every branch links while Quivexpand is built
// (quivexpand.cpp); then this file is deleted.
#include "server/exports.h"

void Quivexpand(EXTENSION_CONTROL_BLOCK*, HTTP_FILTER_CONTEXT*, char*, char*, char*, char*) {}
