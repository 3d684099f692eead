#pragma once
// Recording and playback: the open sound, or its selection, played through the output
// device straight out of the sample buffer, and recordings from the input device put
// into the sound at the selection as one edit transaction. The devices report the end
// of a buffer as messages to the engine's window (the main window), and timer 1 keeps
// the position moving while a device is open.

#include "core/sound_format.h"
#include "platform/wave.h"

// Command ids, which are also the control ids of the three buttons.
constexpr int CMD_RECORD = 0;
constexpr int CMD_PLAY = 1;
constexpr int CMD_STOP = 2;

// The position timer on the engine's window.
constexpr UINT kPositionTimerId = 1;
constexpr UINT kPositionTimerMs = 55;

// Engine state, beside the document.
extern HWAVEOUT hWaveOut;
extern HWAVEIN hWaveIn;
extern bool bStopRequested;
extern WAVEHDR WaveHeader;
extern HGLOBAL RecordBuffer;
extern bool bRecordFormatOk;
extern SoundFormat SavedFormat;
extern bool bRepeatThisPlay;
// The Auto Repeat option (Options menu), copied into bRepeatThisPlay when Play starts.
extern bool bAutoRepeat;
// Set while the Properties dialog's Play button started the playback in progress.
extern bool bPlayFromProperties;

// The window the devices notify and the position timer runs on. The main window sets it
// at creation; it must route MM_WOM_DONE, MM_WIM_DATA and timer 1 to HandleEngineMessage.
void SetEngineWindow(HWND window);
HWND EngineWindow();

// Hands the engine's messages to it: MM_WOM_DONE to end_play, MM_WIM_DATA to end_record,
// timer 1 to the position display. Returns true when the message was the engine's.
bool HandleEngineMessage(UINT message, WPARAM wparam, LPARAM lparam);

// True while either device is open.
bool DeviceOpen();

// The Play command: ignored while playing or for an empty sound; plays the selection of
// a PCM sound from its start, else from Scurpos to the end (from 0 when at most one block
// is left); repeats while Auto Repeat was on when it started.
void PlayCommand();
// The Stop command.
void StopCommand();

// Has the output stream for the sound's format opened ahead while no device is open, so
// that the next Play starts at once. Silent: a stream that cannot be had is reported by
// Play as before. The position display calls it whenever it shows the controls anew.
void KeepOutputReady();
// Starts playing [Scurpos, Splayend). Returns 1, or 0 after 117 "This sound's format
// cannot be played." (a format the wave mapper can neither play nor decode), 113 "Cannot
// open waveform output device." or a silent failure of the device; a hidden main window
// is then closed.
int do_play();
// Starts recording at the selection. Returns 1, or 0 with the sound unchanged after
// 114 "Cannot open waveform input device." or 110 "Out of memory.".
int do_record();
// Stops the open device and returns when it has closed, dispatching messages meanwhile.
void StopAndWait();
void end_play();
void end_record();
void post_record();

// While a device is open, reads its position into Scurpos: Splaypos + the answer in
// samples or in bytes; 0 for any other unit or a failed request.
void ReadDevicePosition();
// ReadDevicePosition, then the position display (the shell's update_position hook).
void UpdateEnginePosition(bool update_controls);
