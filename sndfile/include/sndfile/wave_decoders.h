#pragma once
// The block codecs as decoders for the wave mapper, so that VTPCM and ADPCM sounds play
// as they are held, without a conversion in the document.

// Registers the VTPCM and ADPCM decoders. Called once at start-up; calling it again is
// harmless.
void InstallWaveDecoders();
