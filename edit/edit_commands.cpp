/*
 * Routes the edit menu's command ids to the operations that carry them out and looks after the
 * echo settings. The echo dialog is passed in as a callback: its fields start from
 * EchoDialogInitialTexts, EchoDialogOk stores what was typed, and do_echo runs only if the
 * callback returns true.
 */
#include "edit/edit_commands.h"

#include "core/document.h"
#include "edit/edit_ops.h"
#include "edit/effects.h"
#include "edit/undo.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr std::size_t kEchoFieldChars = 79;

// A decimal whole number as the C library reads one: leading blanks, an optional sign,
// then digits up to the first other character; 0 without digits. A value beyond 32 bits
// is held at the nearest limit.
LONG read_long(std::string_view text)
{
    text = text.substr(0, std::min(text.size(), kEchoFieldChars));
    std::size_t i = 0;
    auto const blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (i < text.size() && blank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    // One more than the largest LONG, so that -2147483648 can still be read. Capping after each
    // digit also keeps a long run of digits from overflowing value.
    constexpr std::int64_t limit = static_cast<std::int64_t>(std::numeric_limits<LONG>::max()) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), limit);
    if (negative)
        value = -value;
    return static_cast<LONG>(std::clamp<std::int64_t>(value, std::numeric_limits<LONG>::min(),
                                                      std::numeric_limits<LONG>::max()));
}

// Relies on the effect ids being consecutive from IDM_NORMALIZE to IDM_FADE_OUT.
bool is_effect(int id) { return id >= IDM_NORMALIZE && id <= IDM_FADE_OUT; }

} // namespace

// Gives an effect the whole sound when nothing is selected; an existing selection is kept.
void SelectWholeSoundForEffect(int id)
{
    if (!is_effect(id) || Doc.EDSamples != 0)
        return;
    Doc.EDpos = 0;
    Doc.EDSamples = Doc.Snvalid;
}

EchoDialogTexts EchoDialogInitialTexts()
{
    return EchoDialogTexts{std::to_string(EchoDelayMs), std::to_string(EchoVolume)};
}

void EchoDialogOk(std::string_view delay_text, std::string_view volume_text)
{
    EchoDelayMs = read_long(delay_text);
    // The volume is held within 0 to 100: "150" becomes 100, and text without digits becomes 0.
    EchoVolume = static_cast<std::int16_t>(std::clamp<LONG>(read_long(volume_text), 0, 100));
}

// Returns 1 for a command it recognises, even if the echo dialog is cancelled, and 0 for an
// unknown id or when there is nothing to undo.
int RunEditCommand(int id, const std::function<bool()>& run_echo_dialog)
{
    switch (id) {
    case IDM_UNDO:
        if (!bUndoAvailable)
            return 0;
        UndoCommand();
        return 1;
    case IDM_PASTE:
    case IDM_INSERTFILE:
    case IDM_PASTEMIX:
    case IDM_MIXFILE:
        do_paste(id);
        return 1;
    case IDM_DELETE:
        do_delete();
        return 1;
    case IDM_MUTE:
        do_mute();
        return 1;
    case IDM_NORMALIZE:
        do_normalize();
        return 1;
    case IDM_VOLUME_UP:
    case IDM_VOLUME_DOWN:
        do_volume(id == IDM_VOLUME_UP ? 1 : 0);
        return 1;
    case IDM_SPEED_FASTER:
        do_speedfast();
        return 1;
    case IDM_SPEED_SLOWER:
        do_speedslow();
        return 1;
    case IDM_REVERSE:
        do_reverse();
        return 1;
    case IDM_ECHO:
        if (run_echo_dialog && run_echo_dialog())
            do_echo();
        return 1;
    case IDM_FADE_IN:
    case IDM_FADE_OUT:
        do_fade(id == IDM_FADE_IN ? 1 : 0);
        return 1;
    default:
        return 0;
    }
}
