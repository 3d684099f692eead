#include "sndfile/riff_wave.h"
ReadResult read_sound(HMMIO) { return {}; }
int write_sound(HMMIO, const SoundFormat&, WORD, const SampleSpan&) { return 0; }
HGLOBAL read_sound_picture(const char*) { return 0; }
