#pragma once
// The desktop's clipboard (the X CLIPBOARD selection) meeting the platform's. While this
// program holds the platform's clipboard it holds the selection too and answers the
// desktop's programs in their formats: the wave data as audio/x-wav and audio/wav, text as
// text/plain, UTF8_STRING, STRING and TEXT, a picture as image/png. While a desktop program
// that is not a platform program holds the selection, the platform's clipboard offers its
// wave, text and picture (CF_WAVE, CF_TEXT, CF_DIB). Only when the desktop runs on X11.

namespace platform::host::sdl::desktop_clipboard {

// Starts (with its own connection to the X server) when SDL's video runs on X11.
void Start();
void Stop();

} // namespace platform::host::sdl::desktop_clipboard
