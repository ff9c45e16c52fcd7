// A codec file that takes the UTF-8 check, which it may, and the file
// reader, a library of system calls: the include check must name the reader.
#include "bacnet/codec/tags.h"
#include "read_regular_file.h"
#include "utf8_check.h"
