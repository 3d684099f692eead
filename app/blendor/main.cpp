// blendor: the mixer: every playing stream and every device, with peak meters.

#include "companion/companion.h"

int main(int argc, char** argv) { return companion::CompanionMain(companion::Program::Mixer, argc, argv); }
