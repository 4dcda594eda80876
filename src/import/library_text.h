#pragma once

// Text that comes from the import library or from a scene file (error
// strings, material names, texture paths) is made fit for a one-line message
// by the escaping every tool shares.

#include "io/escaped_text.h"
