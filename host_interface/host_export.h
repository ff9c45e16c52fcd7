#pragma once

// The host's classes and functions keep default visibility even when the
// plug-in is built with hidden visibility: their typeinfo, vtables and
// out-of-line bodies are resolved from the loading process.
#define ORV_HOST_API __attribute__((visibility("default")))
