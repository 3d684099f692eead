#pragma once
// The companion programs of the sound recorder: the volume control (gainpad: the default
// output device), the recording control (srcpad: the default input device, with a live
// peak meter) and the mixer (blendor: every playing stream and every device). Each is one
// window of strips, a strip per device or stream, built from the control library's
// slider, peak meter and toggle button, over the desktop's audio server
// (companion/audio_server.h).
//
// The functions below are the programs and what tests need to drive them in process;
// there is one companion window per process.

#include "companion/audio_server.h"
#include "platform/user.h"

#include <functional>
#include <string>
#include <vector>

namespace companion {

enum class Program { VolumeControl, RecordingControl, Mixer };

// Menu commands.
constexpr UINT IDM_EXIT = 100;
constexpr UINT IDM_ABOUT = 110;

// String ids of the module.
constexpr UINT IDS_VOLUMECONTROL = 1;
constexpr UINT IDS_RECORDINGCONTROL = 2;
constexpr UINT IDS_MIXER = 3;
constexpr UINT IDS_NOSERVER = 10;
constexpr UINT IDS_SERVERGONE = 11;
constexpr UINT IDS_CONNECTING = 12;
constexpr UINT IDS_NOOUTPUT = 13;
constexpr UINT IDS_NOINPUT = 14;
constexpr UINT IDS_LEVEL = 23;
constexpr UINT IDS_VOLUME = 24;
constexpr UINT IDS_PLAYING = 30;
constexpr UINT IDS_OUTPUTS = 31;
constexpr UINT IDS_INPUTS = 32;
constexpr UINT IDS_NOTHINGPLAYING = 33;

// Each program's command name ("gainpad"), its bus name for one instance per session, the
// string id of its title, the name of its icon and the line its --help shows.
struct ProgramNames {
    char const* command;
    char const* instance;
    UINT title_id;
    char const* icon;
    char const* summary;
};
ProgramNames const& NamesOf(Program program);
char const* CommandName(Program program);
UINT TitleId(Program program);

// Registers the program's module (its menu, strings and icon) under its command name.
HINSTANCE RegisterCompanionModule(Program program);

// Where the program's messages go: a message box, unless a test installs a sink.
using MessageSink = std::function<void(std::string const& text)>;
void SetMessageSink(MessageSink sink);

// Connects to the audio server (waiting `timeout_ms` at most), then registers the
// control classes and makes the window (shown with `show`). When no server can be reached
// it shows one message naming the reason and returns false with no window made.
bool StartCompanion(Program program, HINSTANCE instance, int show, int timeout_ms = 5000);
// Destroys the window and lets the server go.
void StopCompanion();
HWND CompanionWindow();
// Restores and activates the window (a second start of the program asks for this).
void BringForward();

// Tab and Shift+Tab move the keyboard focus over the sliders and toggles of the window,
// in the order of the strips; true when the message was such a key and was used (the
// loop then neither translates nor dispatches it).
bool HandleTabKey(MSG const& message);

// What the window shows now: one entry per strip, in order, for tests and the remote
// control.
struct StripView {
    NodeKey key;
    std::string title;
    std::vector<HWND> sliders;       // one per channel (the mixer: one for all)
    std::vector<int> slider_values;  // 0 .. 255, what each slider was last set to or moved to
    HWND mute = 0;
    HWND lock = 0;                   // 0 when the strip has none
    HWND make_default = 0;           // 0 when the strip has none
    HWND meter = 0;                  // 0 when the strip has none
    int meter_level = 0;             // 0 .. 256, what the meter was last set to
    bool muted = false;
    bool locked = false;
    bool is_default = false;
};
std::vector<StripView> Strips();
// The line at the top of the window: the device's name, or what keeps it from working.
std::string StatusText();
// How often BringForward ran since the start, and the window as text (the status line,
// then one line per strip), for tests that drive the program from another process.
int ActivationCount();
std::string DescribeWindow();

// The whole program with its command line: --help, --version, one instance per session,
// the host, the window and its message loop. Returns the exit status.
int CompanionMain(Program program, int argc, char** argv);

} // namespace companion
