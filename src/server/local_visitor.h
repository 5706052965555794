#pragma once
// Who asked: a visitor on this machine may see what a request handed the module (the
// page's file path, the query string, the posted body) on the extension's diagnostic
// page, and the reason on the error page of a page that could not be expanded; any other
// visitor sees those values left out. The decision is the module's own,
// so every host that loads it answers alike.
#include <string_view>

#include "platform/isapi.h"

// An address of the loopback range as a host writes REMOTE_ADDR: IPv4 127.0.0.0/8 in
// dotted decimal, "::1", or an IPv4-mapped IPv6 form of a 127 address ("::ffff:127.0.0.1").
bool IsLoopbackAddress(std::string_view address);

// True when the request came from this machine and not through a proxy: its REMOTE_ADDR
// is a loopback address and it carries none of the headers a proxy adds (a proxy on this
// machine would make every visitor's address a loopback one). A host's development mode,
// once there is one, is to widen this in this one place.
bool IsLocalVisitor(const EXTENSION_CONTROL_BLOCK& ecb);
// The same for a request through the filter, from its filter context.
bool IsLocalVisitor(HTTP_FILTER_CONTEXT& pfc);
