// The translation unit that precompiled_test_headers.h is compiled for.
#include "precompiled_test_headers.h"
