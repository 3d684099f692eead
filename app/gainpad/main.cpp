// gainpad: the volume control: the default output device's volume and mute.

#include "companion/companion.h"

int main(int argc, char** argv) { return companion::CompanionMain(companion::Program::VolumeControl, argc, argv); }
