/*
 * Reports the version string of the library linked at run time.
 */
#include "qel_version.h"

extern "C" const char* qel_version(void) { return QEL_VERSION_STRING; }
