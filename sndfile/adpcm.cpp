#include "sndfile/adpcm.h"
LONG adpcm_encode_block(const BYTE*, LONG, BYTE*) { return 0; }
LONG adpcm_decode_block(const BYTE*, LONG, BYTE*) { return 0; }
LONG adpcm_stream(AdpcmDirection, const BYTE*, LONG, BYTE*, LONG) { return 0; }
LONG adpcm_stream_output(AdpcmDirection, LONG, LONG) { return 0; }
