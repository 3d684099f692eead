// srcpad: the recording control: the default input device's volume, mute and peak meter.

#include "companion/companion.h"

int main(int argc, char** argv) { return companion::CompanionMain(companion::Program::RecordingControl, argc, argv); }
