#pragma once
// The lookup order of platform/lookup_order.h over the C library's addrinfo.

#include <netdb.h>
#include <sys/socket.h>

#include "platform/lookup_order.h"
