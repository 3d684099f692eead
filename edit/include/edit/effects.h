#pragma once
// The Effects menu: in-place changes of the selected range of a plain PCM sound. On any
// other sound an effect does nothing.

#include "platform/types.h"

#include <cstdint>

// Command ids of the Effects menu.
constexpr int IDM_NORMALIZE = 150;
constexpr int IDM_VOLUME_UP = 151;
constexpr int IDM_VOLUME_DOWN = 152;
constexpr int IDM_SPEED_FASTER = 153;
constexpr int IDM_SPEED_SLOWER = 154;
constexpr int IDM_REVERSE = 155;
constexpr int IDM_ECHO = 156;
constexpr int IDM_FADE_IN = 157;
constexpr int IDM_FADE_OUT = 158;

// The echo settings, kept for the run of the program: the delay in milliseconds (any
// whole number; one that is negative or not shorter than the range gives no echo) and
// the volume in percent, 0 ... 100.
extern LONG EchoDelayMs;
extern std::int16_t EchoVolume;

// Scales the range so that its peak reaches full scale; a silent range is left alone.
void do_normalize();
// One volume step: x 125 / 100 when `increase`, else x 75 / 100.
void do_volume(int increase);
// Keeps every second frame of the range; the sound shrinks.
void do_speedfast();
// Doubles the range with averages between neighbours; the sound grows. When it cannot
// grow: "Out of memory." and nothing changes.
void do_speedslow();
// Reverses the order of the range's frames.
void do_reverse();
// Adds one echo, EchoDelayMs later and at EchoVolume percent, within the range.
void do_echo();
// A linear fade over the range, in when `fadeIn`, else out.
void do_fade(int fadeIn);
