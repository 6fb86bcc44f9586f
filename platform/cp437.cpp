// STUB: replaced by the terminal work.
#include "cp437.h"
namespace pc {
const uint16_t cp437_unicode[256] = {};
const char cp437_ascii[256] = {};
int cp437_from_unicode(uint32_t) { return -1; }
int utf8_encode(uint32_t, char*) { return 0; }
}
