// Sound operations: none of them is built, each ends the program.
#include <tagwright/modules/sound.h>

#include <tagwright/mem.h>

namespace {

[[noreturn]] void NoSound() { swf_Fatal("Error: no sound support compiled in.\n"); }

}  // namespace

extern "C" {

void swf_DefineSoundFromFile(Tag*, uint16_t, const char*) { NoSound(); }
void swf_StartSound(Tag*, uint16_t, const SoundInfo*) { NoSound(); }
void swf_SoundStreamHead(Tag*, int, int, int) { NoSound(); }
void swf_SoundStreamBlock(Tag*, const int16_t*, int) { NoSound(); }

}  // extern "C"
