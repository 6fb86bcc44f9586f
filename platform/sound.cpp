// STUB: replaced by the PC services work.
#include "sound.h"
namespace pc {
void sound_init() {}
void sound_shutdown() {}
void sound_change(int64_t, bool, uint32_t) {}
}
