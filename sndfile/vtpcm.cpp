#include "sndfile/vtpcm.h"
int vtpcm_block_bytes(int) { return 0; }
int vtpcm_encode_block(std::span<const BYTE, kVtpcmSamplesPerBlock>, int, std::span<BYTE, kVtpcmMaxBlockBytes>) { return 0; }
bool vtpcm_decode_block(std::span<const BYTE>, int, std::span<BYTE, kVtpcmSamplesPerBlock>) { return false; }
LONG vtpcm_encode(const BYTE*, LONG, BYTE*, int, bool) { return 0; }
LONG vtpcm_decode(const BYTE*, LONG, BYTE*, int, bool) { return 0; }
LONG vtpcm_decoded_samples(LONG, int) { return 0; }
