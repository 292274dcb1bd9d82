// The version of the library as built: the header's numbers, compiled in.
#include "texcodec.h"

extern "C" uint32_t TexcodecVersion(void) { return TEXCODEC_VERSION; }

extern "C" const char* TexcodecVersionString(void) { return TEXCODEC_VERSION_STRING; }
