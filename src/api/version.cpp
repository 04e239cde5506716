/*
 * Reports the version number the library itself was compiled with.
 */
#include "zedpict.h"

extern "C" ZEDPICT_API int zedVersion(void) {
    return ZEDPICT_VERSION_NUMBER;
}
