#pragma once
// The calls the sound modules make into the program around them (message boxes, the
// wait cursor, the device stop, the view, the clipboard and the embedding clients). The
// window program installs its own hooks at start-up; until then, and in the command-line
// tool and the tests, the defaults below serve: messages go to a sink, the rest does
// nothing because there is nothing on screen to change.

#include "platform/messagebox_styles.h"
#include "platform/types.h"

#include <string>
#include <string_view>
#include <vector>

struct ShownMessage {
    UINT id = 0; // string id, 0 for a text built at run time
    UINT style = 0;
    std::string text;
};

class ShellHooks {
public:
    virtual ~ShellHooks() = default;

    // Shows a message box with `text`; `id` is its string id or 0. Returns the button.
    virtual int message_box(UINT id, std::string_view text, UINT style);

    virtual void set_wait_cursor(bool /*on*/) { }
    // Stops a playing or recording device and waits until it has closed.
    virtual void stop_and_wait() { }
    // Puts the waveform view back to its start (selection, zoom, scroll, undo flag, slider).
    virtual void reset_view() { }
    // Renders every clipboard format still promised by delayed rendering.
    virtual void render_delayed_formats() { }
    // Tells the embedding clients that the object changed.
    virtual void notify_clients_changed() { }
    // Refreshes buttons, status texts, slider and view after a change of position.
    virtual void update_position(bool /*update_controls*/) { }
    // Makes the picture control show the document's picture.
    virtual void show_document_picture() { }
    // True when the picture control holds a bitmap made from a document picture. Without
    // a picture control that is exactly when the document has a picture.
    virtual bool has_document_picture_bitmap();
    // The default picture as a packed DIB in a new block, or 0 when there is none.
    virtual HGLOBAL default_picture_dib() { return 0; }
    // Moves the position slider's thumb to sample `position` of the sound.
    virtual void move_slider_to(LONG /*position*/) { }
    // Shows the whole track in the waveform view again, at zoom level 0.
    virtual void reset_view_horizontal() { }
    // True while the picture control shows its picture.
    virtual bool picture_visible() { return false; }
    // A playback the Properties dialog's Play button started has ended.
    virtual void properties_playback_ended() { }
    // The Tab key in a function button or the position slider: hands the focus on to
    // the next of the main window's transport controls (Shift held: the previous one).
    virtual void cycle_focus(HANDLE /*control window*/) { }

    // Messages shown so far through the default message box.
    std::vector<ShownMessage> messages;
};

// The hooks in force; never null.
ShellHooks& Shell();
// Installs `hooks` (nullptr puts the defaults back); the caller keeps ownership.
void InstallShellHooks(ShellHooks* hooks);

// Shows string `id` with the program's caption. "Out of memory." (110) is always
// system-modal with the stop icon; other ids get `style` plus task-modal.
int ShowMessage(UINT id, UINT style);
// ShowMessage with the exclamation icon.
int ShowWarning(UINT id);
// Shows a text built at run time, titled with the application name.
int ShowTextWarning(std::string_view text);
