/*
 * Runs the one window that the three programs share, showing each device or stream as a strip of
 * sliders, toggles and sometimes a meter. Changes come in as WM_SERVER_CHANGED, posted from the
 * server's thread; refresh() then takes a snapshot, rebuilds the strips if their shape differs and
 * fills in the values. User actions go the other way: the window procedure finds the strip of the
 * control and sends a request to the AudioServer. The state is in one global, used by the window's
 * thread except for the atomic window handle. StartCompanion() sets it up and StopCompanion()
 * clears it.
 */
#include "companion/companion.h"

#include "companion_resources.h"
#include "platform/dialog.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "platform/remote_control.h"
#include "platform/resource.h"
#include "vtxctl/vtxctl.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace companion {

namespace {

constexpr char const* kClassName = "CompanionPanel";
constexpr char const* kSliderClass = "CompanionSlider";
constexpr char const* kMeterClass = "CompanionMeter";
constexpr char const* kToggleClass = "CompanionToggle";
constexpr char const* kMenuName = "CompanionMenu";
// Posted by the server's thread when something changed.
constexpr UINT WM_SERVER_CHANGED = WM_USER + 1;

// Layout, in pixels. A slider 264 pixels long moves one pixel per value.
constexpr int kClientWidth = 400;
constexpr int kMargin = 10;
constexpr int kLabelWidth = 96;
// 10 + 96 + 6 puts the controls at 112, to the right of the labels.
constexpr int kControlLeft = kMargin + kLabelWidth + 6;
// From 112 the slider ends at 376, which leaves 8 pixels before the scroll bar that starts at 384.
constexpr int kSliderLength = 264;
constexpr int kMeterLength = 258;
constexpr int kMeterHeight = 12;
constexpr int kTextHeight = 16;
constexpr int kRowHeight = 20;
// Three buttons with their gaps take 3 * 72 + 2 * 8 = 232 pixels, less than the length of a
// slider.
constexpr int kButtonWidth = 72;
constexpr int kButtonHeight = 22;
constexpr int kButtonGap = 8;
constexpr int kStripGap = 10;
constexpr int kMaxClientHeight = 600;
constexpr int kScrollBarWidth = 16;
constexpr int kScrollLine = 20;

// Which control of a strip a handle belongs to, as strip_of() finds it.
enum class Role { Slider, Mute, Lock, MakeDefault };

// What a strip shows, before any window is made; two specs that compare equal need no
// new windows, only new values.
struct StripSpec {
    NodeKey key;
    int section = -1; // the heading string shown before the strip, or -1
    std::vector<std::string> channel_labels;
    bool lock = false;
    bool make_default = false;
    bool meter = false;

    bool same_shape(StripSpec const& other) const
    {
        return key == other.key && section == other.section && channel_labels == other.channel_labels &&
            lock == other.lock && make_default == other.make_default && meter == other.meter;
    }
};

// A strip as laid out: the spec it was built from, which refresh() compares with the next one, and
// the windows and values now shown.
struct Strip {
    StripSpec spec;
    StripView view;
    // Made in the mixer only; the other programs name their device in the status line.
    HWND title = 0;
};

struct State {
    Program program = Program::VolumeControl;
    HINSTANCE instance = 0;
    // Atomic because server_changed() reads it on the server's thread. Zero means there is no
    // window to post to.
    std::atomic<HWND> window{0};
    HWND status = 0;
    HWND empty_note = 0;
    HWND scroll_bar = 0;
    int content_height = 0; // of everything below the status line, as laid out
    int client_height = 0;
    int scroll_y = 0;       // pixels of the strips scrolled off the top
    std::vector<HWND> headings;
    std::vector<Strip> strips;
    std::unique_ptr<AudioServer> server;
    // Known only at run time, once StartCompanion() has registered it; 0 until then.
    UINT slider_message = 0;
    bool lock_wanted = true; // the lock keeps its state when the strip is made anew
    int activations = 0;
};

State g;
// When set, it receives the text of an error instead of a message box.
MessageSink g_sink;

// Text beyond 511 characters is cut. The buffer starts zeroed, so the result is an empty string if
// nothing is written to it.
std::string load_text(UINT id)
{
    char text[512] = {};
    LoadString(g.instance, id, text, sizeof text);
    return text;
}

std::string title() { return load_text(TitleId(g.program)); }

// Runs on the server's thread, so it only posts and touches no control. Without a window the
// notice is dropped; the refresh() in StartCompanion() makes up for any that came too early.
void server_changed(void*)
{
    if (HWND const window = g.window.load())
        PostMessage(window, WM_SERVER_CHANGED, 0, 0);
}

// Meters cost a record stream each, so only the kinds a program shows are asked for: none for the
// volume program, inputs for the recording program, all three for the mixer.
Options options_for(Program program)
{
    Options options;
    options.application_name = CommandName(program);
    options.meter_inputs = program != Program::VolumeControl;
    options.meter_outputs = program == Program::Mixer;
    options.meter_streams = program == Program::Mixer;
    return options;
}

// --- what to show ---

std::vector<StripSpec> wanted_strips(Snapshot const& snapshot)
{
    std::vector<StripSpec> specs;
    if (!snapshot.connected)
        return specs;
    // Both single-device programs show just the default device of their kind. Until the server has
    // told which one that is, the list stays empty.
    if (g.program != Program::Mixer) {
        NodeKind const kind = g.program == Program::VolumeControl ? NodeKind::Output : NodeKind::Input;
        for (Node const& node : snapshot.nodes) {
            if (node.key.kind != kind || !node.is_default)
                continue;
            StripSpec spec;
            spec.key = node.key;
            spec.channel_labels = node.channel_names;
            // With a single channel there is nothing to lock together.
            spec.lock = node.channel_names.size() > 1;
            spec.meter = g.program == Program::RecordingControl;
            specs.push_back(spec);
            break;
        }
        return specs;
    }
    // The two arrays run in parallel: entry s gives the heading and the kind of nodes below it,
    // from playing streams down to inputs.
    int const sections[] = {IDS_PLAYING, IDS_OUTPUTS, IDS_INPUTS};
    NodeKind const kinds[] = {NodeKind::Stream, NodeKind::Output, NodeKind::Input};
    for (int s = 0; s < 3; ++s) {
        bool first = true;
        for (Node const& node : snapshot.nodes) {
            // Monitors of outputs are inputs of their own, but only clutter a mixer unless
            // one is what records by default.
            if (node.key.kind != kinds[s] || (node.is_monitor && !node.is_default))
                continue;
            StripSpec spec;
            spec.key = node.key;
            // The heading goes with the first strip of its section. With two streams and one
            // output the sections are IDS_PLAYING, -1 and IDS_OUTPUTS; when the first stream ends
            // the second takes over the heading, which changes its shape and so causes a rebuild.
            spec.section = first ? sections[s] : -1;
            // The mixer gives a node one slider however many channels it has; slider_target() and
            // slider_moved() translate between the two.
            spec.channel_labels = {load_text(IDS_VOLUME)};
            spec.make_default = kinds[s] != NodeKind::Stream;
            spec.meter = true;
            specs.push_back(spec);
            first = false;
        }
    }
    return specs;
}

// The result points into the snapshot and is good only as long as that snapshot lives.
Node const* find_node(Snapshot const& snapshot, NodeKey key)
{
    for (Node const& node : snapshot.nodes)
        if (node.key == key)
            return &node;
    return nullptr;
}

std::string status_for(Snapshot const& snapshot, std::vector<StripSpec> const& specs)
{
    // Losing the server and not having reached it yet look alike in the list of strips, so
    // ever_connected picks the text.
    if (!snapshot.connected)
        return load_text(snapshot.ever_connected ? IDS_SERVERGONE : IDS_CONNECTING);
    if (g.program == Program::Mixer)
        return snapshot.server_name;
    if (specs.empty())
        return load_text(g.program == Program::VolumeControl ? IDS_NOOUTPUT : IDS_NOINPUT);
    Node const* node = find_node(snapshot, specs.front().key);
    return node ? node->description : std::string{};
}

// --- the windows of the strips ---

HWND child(char const* cls, char const* text, DWORD style, int x, int y, int w, int h)
{
    // Children get no identifier of their own; their messages are matched by window handle in
    // strip_of().
    return CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, g.window.load(), 0, g.instance, nullptr);
}

// Takes away all that build_strips() and fit_window() made, but not the status line, which lives
// as long as the window.
void destroy_strips()
{
    for (Strip& strip : g.strips) {
        for (HWND w : strip.view.sliders)
            DestroyWindow(w);
        for (HWND w : {strip.title, strip.view.mute, strip.view.lock, strip.view.make_default, strip.view.meter})
            if (w)
                DestroyWindow(w);
    }
    g.strips.clear();
    for (HWND w : g.headings)
        DestroyWindow(w);
    g.headings.clear();
    if (g.empty_note)
        DestroyWindow(g.empty_note);
    g.empty_note = 0;
    if (g.scroll_bar)
        DestroyWindow(g.scroll_bar);
    g.scroll_bar = 0;
    // New strips are laid out unscrolled, so the offset must start at 0 too; build_strips() saves
    // the old one beforehand.
    g.scroll_y = 0;
}

// Every window of the strips (what scrolls), not the status line.
std::vector<HWND> strip_windows()
{
    std::vector<HWND> windows = g.headings;
    if (g.empty_note)
        windows.push_back(g.empty_note);
    for (Strip const& strip : g.strips) {
        windows.insert(windows.end(), strip.view.sliders.begin(), strip.view.sliders.end());
        for (HWND w : {strip.title, strip.view.mute, strip.view.lock, strip.view.make_default, strip.view.meter})
            if (w)
                windows.push_back(w);
    }
    return windows;
}

// Scrolls the strips to `target` pixels from the top, within what there is to see.
void scroll_to(int target)
{
    // Content of 900 pixels in a window of 600 can scroll from 0 to 300; content that fits gives
    // 0.
    int const range = std::max(0, g.content_height - g.client_height);
    target = std::clamp(target, 0, range);
    // Each window moves by this difference, so g.scroll_y must match where the windows now stand.
    int const delta = target - g.scroll_y;
    if (delta == 0 || !g.scroll_bar)
        return;
    g.scroll_y = target;
    for (HWND w : strip_windows()) {
        RECT r;
        GetWindowRect(w, &r);
        POINT p{r.left, r.top};
        // GetWindowRect() answers in screen coordinates while MoveWindow() places a child relative
        // to its parent, so the corner is converted first.
        ScreenToClient(g.window.load(), &p);
        MoveWindow(w, p.x, p.y - delta, r.right - r.left, r.bottom - r.top, FALSE);
    }
    SetScrollPos(g.scroll_bar, SB_CTL, g.scroll_y, TRUE);
    // The moves above do not repaint, so the window is redrawn once for all of them.
    InvalidateRect(g.window.load(), nullptr, TRUE);
}

void scroll(int code, int thumb)
{
    // A page leaves two lines of overlap, so a window of 600 moves by 560; a very low window still
    // moves by at least one line.
    int const page = std::max(kScrollLine, g.client_height - 2 * kScrollLine);
    switch (code) {
    case SB_LINEUP: scroll_to(g.scroll_y - kScrollLine); break;
    case SB_LINEDOWN: scroll_to(g.scroll_y + kScrollLine); break;
    case SB_PAGEUP: scroll_to(g.scroll_y - page); break;
    case SB_PAGEDOWN: scroll_to(g.scroll_y + page); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: scroll_to(thumb); break;
    case SB_TOP: scroll_to(0); break;
    // Deliberately past the end; scroll_to() holds it to the last position.
    case SB_BOTTOM: scroll_to(g.content_height); break;
    default: break;
    }
}

// A control that takes the keyboard comes into view.
void scroll_into_view(HWND control)
{
    if (!g.scroll_bar || !control)
        return;
    RECT r;
    GetWindowRect(control, &r);
    POINT top{r.left, r.top};
    POINT bottom{r.left, r.bottom};
    ScreenToClient(g.window.load(), &top);
    ScreenToClient(g.window.load(), &bottom);
    // A control whose top stands at -30 moves the offset back by 40, which leaves the margin of 10
    // above it. One that ends below the window is handled the same way at the bottom.
    if (top.y < 0)
        scroll_to(g.scroll_y + top.y - kMargin);
    else if (bottom.y > g.client_height)
        scroll_to(g.scroll_y + bottom.y - g.client_height + kMargin);
}

// Labels of the sliders and meters are plain statics; the strip keeps them as headings so
// they go with it.
void label(char const* text, int y) { g.headings.push_back(child("static", text, SS_LEFT, kMargin, y, kLabelWidth, kTextHeight)); }

// The window takes the height of its strips, up to what the screen can show; beyond that
// a scroll bar moves them.
void fit_window(int content_height)
{
    HWND const window = g.window.load();
    // Leaves 120 pixels of the screen for the frame and what surrounds it: a screen 600 high
    // allows 480, one 768 high gives the limit of 600, and the result is never below 120.
    int const most = std::max(120, std::min(kMaxClientHeight, GetSystemMetrics(SM_CYSCREEN) - 120));
    g.content_height = content_height;
    g.client_height = std::min(content_height, most);
    if (content_height > most) {
        // The old bar must be gone by now, as this handle overwrites it; build_strips() calls
        // destroy_strips() first.
        g.scroll_bar = CreateWindow("scrollbar", "", WS_CHILD | WS_VISIBLE | SBS_VERT, kClientWidth - kScrollBarWidth,
                                    0, kScrollBarWidth, g.client_height, window, 0, g.instance, nullptr);
        SetScrollRange(g.scroll_bar, SB_CTL, 0, content_height - g.client_height, FALSE);
        SetScrollPos(g.scroll_bar, SB_CTL, 0, TRUE);
    }
    RECT outer, inner;
    GetWindowRect(window, &outer);
    GetClientRect(window, &inner);
    // SetWindowPos() takes the outer size, so what the frame, caption and menu add is measured
    // from the window itself and put on top of the wanted client size.
    int const extra_w = (outer.right - outer.left) - (inner.right - inner.left);
    int const extra_h = (outer.bottom - outer.top) - (inner.bottom - inner.top);
    SetWindowPos(window, 0, 0, 0, kClientWidth + extra_w, g.client_height + extra_h,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The keyboard works the first slider until the user picks another control; also when
// the control that had the keys went with its strip.
void focus_first_control()
{
    HWND const window = g.window.load();
    // Does nothing while another window is active, so a device that appears in the background does
    // not pull the keyboard over.
    if (!window || GetActiveWindow() != window || g.strips.empty() || g.strips.front().view.sliders.empty())
        return;
    HWND const focus = GetFocus();
    if (!focus || focus == window)
        SetFocus(g.strips.front().view.sliders.front());
}

// Makes all strip windows anew from the specs, top to bottom, with `y` as the running position.
// The controls come up without values; refresh() fills them in afterwards through show_values().
void build_strips(std::vector<StripSpec> const& specs)
{
    int const kept_scroll = g.scroll_y;
    destroy_strips();
    int y = kMargin + kTextHeight + kStripGap;
    bool const mixer = g.program == Program::Mixer;
    // With no stream there is no strip to carry the "playing" heading, so the heading is made here
    // together with a note that nothing plays.
    if (mixer && (specs.empty() || specs.front().key.kind != NodeKind::Stream)) {
        g.headings.push_back(child("static", load_text(IDS_PLAYING).c_str(), SS_LEFT, kMargin, y,
                                   kClientWidth - 2 * kMargin, kTextHeight));
        y += kTextHeight + 2;
        g.empty_note = child("static", load_text(IDS_NOTHINGPLAYING).c_str(), SS_LEFT, kMargin + 12, y,
                             kClientWidth - 2 * kMargin - 12, kTextHeight);
        y += kTextHeight + kStripGap;
    }
    for (StripSpec const& spec : specs) {
        Strip strip;
        strip.spec = spec;
        strip.view.key = spec.key;
        if (spec.section >= 0) {
            g.headings.push_back(child("static", load_text(static_cast<UINT>(spec.section)).c_str(), SS_LEFT, kMargin,
                                       y, kClientWidth - 2 * kMargin, kTextHeight));
            y += kTextHeight + 2;
        }
        int const indent = mixer ? 12 : 0;
        if (mixer) {
            strip.title = child("static", "", SS_LEFTNOWORDWRAP, kMargin + indent, y, kClientWidth - 2 * kMargin - indent,
                                kTextHeight);
            y += kTextHeight + 2;
        }
        for (std::string const& name : spec.channel_labels) {
            label(name.c_str(), y);
            strip.view.sliders.push_back(child(kSliderClass, "", WS_TABSTOP, kControlLeft, y, kSliderLength, kTextHeight));
            // Stands for the position of the new slider. show_values() sends a position only when
            // it differs from this record.
            strip.view.slider_values.push_back(0);
            y += kRowHeight;
        }
        if (spec.meter) {
            label(load_text(IDS_LEVEL).c_str(), y);
            strip.view.meter = child(kMeterClass, "", 0, kControlLeft, y + 2, kMeterLength, kMeterHeight);
            y += kRowHeight;
        }
        int x = kControlLeft;
        // A toggle shows a picture of the module, named by its text after '#'; its
        // accessible name stays the text of the string table.
        auto button = [&](char const* face) {
            // `x` is captured by reference, so each button made moves the next one 80 pixels to
            // the right and an absent one leaves no hole.
            HWND const b = child(kToggleClass, face, WS_TABSTOP, x, y, kButtonWidth, kButtonHeight);
            x += kButtonWidth + kButtonGap;
            return b;
        };
        strip.view.mute = button("#MUTE");
        if (spec.lock) {
            strip.view.lock = button("#LOCK");
            // The toggle was just made, so the remembered choice is put back both in the record
            // and on the button.
            strip.view.locked = g.lock_wanted;
            SendMessage(strip.view.lock, FBM_SETSTATE, strip.view.locked ? 1 : 0, 0);
        }
        if (spec.make_default)
            strip.view.make_default = button("#DEFAULT");
        y += kButtonHeight + kStripGap;
        g.strips.push_back(std::move(strip));
    }
    // Must come before scroll_to(), which needs the heights and the scroll bar set here.
    fit_window(y);
    // Returns to where the user had scrolled, or to the nearest position that still exists if the
    // strips have become fewer.
    scroll_to(kept_scroll);
    InvalidateRect(g.window.load(), nullptr, TRUE);
    focus_first_control();
}

// Sends a message only when the button differs from the wanted state. A zero handle is accepted,
// because not every strip has each toggle.
void set_toggle(HWND button, bool down)
{
    if (button && (SendMessage(button, FBM_GETSTATE, 0, 0) != 0) != down)
        SendMessage(button, FBM_SETSTATE, down ? 1 : 0, 0);
}

// The value a slider shows for a node: its channel's volume, or for the mixer's one
// slider the loudest channel.
int slider_target(Strip const& strip, Node const& node, std::size_t slider)
{
    // Covers a node with several channels and one with none, which shows 0. Channels at half and
    // at full normal volume show as 255, the louder of the two.
    if (strip.view.sliders.size() == 1 && node.volumes.size() != 1) {
        std::uint32_t const loudest = node.volumes.empty() ? 0 : *std::max_element(node.volumes.begin(), node.volumes.end());
        return SliderFromVolume(loudest);
    }
    return slider < node.volumes.size() ? SliderFromVolume(node.volumes[slider]) : 0;
}

// Writes the snapshot into the existing windows without making or moving any, so it needs strips
// that already match the snapshot.
void show_values(Snapshot const& snapshot)
{
    for (Strip& strip : g.strips) {
        Node const* node = find_node(snapshot, strip.spec.key);
        if (!node)
            continue;
        strip.view.title = node->description;
        if (strip.title)
            SetWindowText(strip.title, node->description.c_str());
        for (std::size_t i = 0; i < strip.view.sliders.size(); ++i) {
            HWND const slider = strip.view.sliders[i];
            // A thumb the user is dragging goes where the pointer takes it.
            if (GetCapture() == slider)
                continue;
            int const target = slider_target(strip, *node, i);
            // Skips sliders that already stand right, so the echo of the user's own move does not
            // set the thumb again.
            if (target != strip.view.slider_values[i]) {
                strip.view.slider_values[i] = target;
                SendMessage(slider, SETPOS, static_cast<WPARAM>(target), 0);
            }
        }
        strip.view.muted = node->muted;
        set_toggle(strip.view.mute, node->muted);
        strip.view.is_default = node->is_default;
        set_toggle(strip.view.make_default, node->is_default);
    }
}

void show_peaks()
{
    for (Strip& strip : g.strips) {
        if (!strip.view.meter)
            continue;
        // Scales a peak of 0 to 1 to the meter's 0 to 256, so 0.5 gives 128.
        int const level = static_cast<int>(std::lround(g.server->peak(strip.spec.key) * 256.0f));
        strip.view.meter_level = level;
        SendMessage(strip.view.meter, SETPEAK, static_cast<WPARAM>(level), 0);
    }
}

void refresh()
{
    // A posted change can still arrive when the window or the server is already gone.
    if (!g.server || !g.window.load())
        return;
    // Done before the snapshot is taken, so a change that comes in between posts a fresh message
    // and is not lost.
    g.server->acknowledge();
    Snapshot const snapshot = g.server->snapshot();
    std::vector<StripSpec> const specs = wanted_strips(snapshot);
    bool same = specs.size() == g.strips.size();
    for (std::size_t i = 0; same && i < specs.size(); ++i)
        same = specs[i].same_shape(g.strips[i].spec);
    // Rebuilding destroys the control that has the focus or is being dragged, so it happens only
    // when the shape has changed, not for each new volume or peak.
    if (!same)
        build_strips(specs);
    SetWindowText(g.status, status_for(snapshot, specs).c_str());
    show_values(snapshot);
    show_peaks();
}

// --- what the user does ---

Strip* strip_of(HWND control, Role* role, std::size_t* slider)
{
    // Finds the strip by comparing handles. `role` is set whenever a strip is returned, `slider`
    // only for Role::Slider; both stay as they were when nothing matches.
    for (Strip& strip : g.strips) {
        for (std::size_t i = 0; i < strip.view.sliders.size(); ++i) {
            if (strip.view.sliders[i] == control) {
                *role = Role::Slider;
                *slider = i;
                return &strip;
            }
        }
        if (control == strip.view.mute)
            *role = Role::Mute;
        else if (control && control == strip.view.lock)
            *role = Role::Lock;
        else if (control && control == strip.view.make_default)
            *role = Role::MakeDefault;
        else
            continue;
        return &strip;
    }
    return nullptr;
}

void slider_moved(Strip& strip, std::size_t slider, int value)
{
    // Starts from the volumes the server last reported, since the sliders hold only 256 steps and
    // the mixer shows just one value per node.
    Snapshot const snapshot = g.server->snapshot();
    Node const* node = find_node(snapshot, strip.spec.key);
    if (!node || node->volumes.empty())
        return;
    std::vector<std::uint32_t> volumes = node->volumes;
    std::uint32_t const wanted = VolumeFromSlider(value);
    if (strip.view.sliders.size() == 1 && volumes.size() > 1) {
        // One slider for all channels keeps their balance: the loudest goes where it is put.
        std::uint32_t const loudest = *std::max_element(volumes.begin(), volumes.end());
        // Channels at 40000 and 20000 with 30000 wanted become 30000 and 15000. When all are
        // silent there is no balance to keep, and dividing by the loudest would fail, so each gets
        // the wanted volume.
        for (auto& v : volumes)
            v = loudest == 0 ? wanted : static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) * wanted / loudest);
    } else if (strip.view.locked) {
        // Locked channels take the same volume, whichever slider was moved.
        std::fill(volumes.begin(), volumes.end(), wanted);
    } else if (slider < volumes.size()) {
        volumes[slider] = wanted;
    }
    // Recorded at once, ahead of the server's answer, so the refresh that answer causes finds the
    // slider already in place.
    strip.view.slider_values[slider] = value;
    // The other sliders follow the moved one immediately instead of waiting for the server.
    if (strip.view.locked) {
        for (std::size_t i = 0; i < strip.view.sliders.size(); ++i) {
            if (i != slider && strip.view.slider_values[i] != value) {
                strip.view.slider_values[i] = value;
                SendMessage(strip.view.sliders[i], SETPOS, static_cast<WPARAM>(value), 0);
            }
        }
    }
    g.server->set_volume(strip.spec.key, volumes);
}

void toggled(HWND control, bool down)
{
    Role role{};
    std::size_t slider = 0;
    // A handle that belongs to no strip, such as one from a strip since rebuilt, is ignored.
    Strip* strip = strip_of(control, &role, &slider);
    if (!strip)
        return;
    switch (role) {
    case Role::Mute:
        strip->view.muted = down;
        g.server->set_mute(strip->spec.key, down);
        break;
    case Role::Lock:
        // Releasing the lock affects only later moves. Pressing it also runs slider_moved() with
        // the first slider's value, so sliders at 200 and 150 both go to 200.
        strip->view.locked = down;
        // Remembered outside the strip, which is destroyed when the device or its channels change.
        g.lock_wanted = down;
        // Locking brings the channels together at the first one's level.
        if (down && !strip->view.sliders.empty())
            slider_moved(*strip, 0, strip->view.slider_values[0]);
        break;
    case Role::MakeDefault:
        // The default is chosen, not given up: pressing the default device keeps it.
        if (down)
            g.server->set_default(strip->spec.key);
        else
            set_toggle(control, true);
        break;
    case Role::Slider:
        break;
    }
}

void show_message(std::string const& text)
{
    // With a sink set, no box opens and nothing waits for the user to press a button.
    if (g_sink) {
        g_sink(text);
        return;
    }
    MessageBox(g.window.load(), text.c_str(), title().c_str(), MB_OK | MB_ICONSTOP);
}

void about()
{
    AboutBoxInfo info{};
    // The structure carries its own size, which has to be filled in before the call.
    info.size = sizeof info;
    info.hwndOwner = g.window.load();
    std::string const name = title();
    std::snprintf(info.name, sizeof info.name, "%s", name.c_str());
    // Falls back to the system's application icon if the module has none of this name.
    info.hIcon = LoadIcon(g.instance, NamesOf(g.program).icon);
    if (!info.hIcon)
        info.hIcon = LoadIcon(0, IDI_APPLICATION);
    ABOUTBOX(&info);
}

LRESULT COMPANIONWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A registered message has no fixed number and cannot be a case label. The test for 0 keeps
    // message number 0 from matching before registration. The slider's handle comes in wParam and
    // its position in the low word of lParam.
    if (g.slider_message && message == g.slider_message) {
        Role role{};
        std::size_t slider = 0;
        if (Strip* strip = strip_of(static_cast<HWND>(wParam), &role, &slider); strip && role == Role::Slider)
            slider_moved(*strip, slider, static_cast<int>(LOWORD(lParam)));
        return 0;
    }
    switch (message) {
    case WM_SERVER_CHANGED:
        refresh();
        return 0;
    case WM_CTLCOLOR:
        // The labels stand on the panel's face.
        if (HIWORD(lParam) == CTLCOLOR_STATIC) {
            SetBkColor(static_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
            SetTextColor(static_cast<HDC>(wParam), GetSysColor(COLOR_BTNTEXT));
            // A system colour plus one stands in for a brush handle, so there is no brush to
            // create or free.
            return static_cast<LRESULT>(COLOR_BTNFACE + 1);
        }
        return DefWindowProc(window, message, wParam, lParam);
    case WM_VSCROLL:
        // The thumb position is a signed 16-bit value in the low word, so it is widened with its
        // sign.
        scroll(static_cast<int>(wParam), static_cast<std::int16_t>(LOWORD(lParam)));
        return 0;
    case WM_MOUSEWHEEL: {
        // Over any control of the window, a notch scrolls the strips by a line.
        int const notches = static_cast<std::int16_t>(wParam) / WHEEL_DELTA;
        // Turning the wheel forward gives a positive count and moves towards the top: 240 is two
        // notches, 40 pixels up. Less than a full notch counts as none.
        scroll_to(g.scroll_y - notches * kScrollLine);
        return 0;
    }
    case WM_COMMAND:
        if (wParam == IDM_EXIT) {
            DestroyWindow(window);
            return 0;
        }
        if (wParam == IDM_ABOUT) {
            about();
            return 0;
        }
        // Menu commands have been dealt with above or carry no control here. For a toggle the low
        // word of lParam is its handle and the high word its new state.
        if (LOWORD(lParam))
            toggled(static_cast<HWND>(LOWORD(lParam)), HIWORD(lParam) != 0);
        return 0;
    case WM_ACTIVATE:
        // Coming back to the front gives the keyboard a control again if none holds it.
        if (LOWORD(wParam) != WA_INACTIVE)
            focus_first_control();
        return 0;
    case WM_DESTROY:
        // Cleared first, so the server's thread stops posting to a window that is going away;
        // refresh() also turns back from here on.
        g.window = 0;
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// The controls the keyboard visits, in the order Tab takes them.
std::vector<HWND> tab_order()
{
    // Follows the strips from top to bottom and, within each, the sliders before the buttons.
    // Meters and labels take no keys and are left out.
    std::vector<HWND> order;
    for (Strip const& strip : g.strips) {
        order.insert(order.end(), strip.view.sliders.begin(), strip.view.sliders.end());
        for (HWND w : {strip.view.mute, strip.view.lock, strip.view.make_default})
            if (w)
                order.push_back(w);
    }
    return order;
}

// Writes the status on the first line and then one line per strip. The title comes last because it
// may hold spaces. Two sliders at 200 and 150 appear as sliders=200,150.
std::string describe_strips()
{
    std::string text = "status=" + StatusText() + "\n";
    for (StripView const& strip : Strips()) {
        text += "strip kind=" + std::to_string(static_cast<int>(strip.key.kind)) +
            " index=" + std::to_string(strip.key.index) + " muted=" + std::to_string(strip.muted) +
            " default=" + std::to_string(strip.is_default) + " meter=" + std::to_string(strip.meter_level) + " sliders=";
        for (std::size_t i = 0; i < strip.slider_values.size(); ++i)
            text += (i ? "," : "") + std::to_string(strip.slider_values[i]);
        text += " title=" + strip.title + "\n";
    }
    return text;
}

} // namespace

ProgramNames const& NamesOf(Program program)
{
    // Indexed by the numeric value of Program, so the rows must keep the order of that enumeration
    // and a new program needs a row of its own.
    static ProgramNames const names[] = {
        {"gainpad", "org.velmora.Gainpad", IDS_VOLUMECONTROL, "GainpadIcon",
         "Sets the volume of the default output device, per channel or locked together, and mutes it."},
        {"srcpad", "org.velmora.Srcpad", IDS_RECORDINGCONTROL, "SrcpadIcon",
         "Sets the volume of the default input device and shows a live peak meter of what it hears."},
        {"blendor", "org.velmora.Blendor", IDS_MIXER, "BlendorIcon",
         "Sets the volume of every playing stream and every output and input device, with peak meters,\n"
         "and chooses the default devices."},
    };
    return names[static_cast<int>(program)];
}

char const* CommandName(Program program) { return NamesOf(program).command; }

UINT TitleId(Program program) { return NamesOf(program).title_id; }

HINSTANCE RegisterCompanionModule(Program program)
{
    char const* name = CommandName(program);
    // A module already registered under this name is used again, so calling twice gives the same
    // instance.
    if (HINSTANCE instance = GetModuleHandle(name))
        return instance;
    std::vector<platform::ResourceFile> files;
    for (auto const& file : resources::companion_files)
        files.push_back(platform::ResourceFile{file.name, file.text});
    return platform::RegisterModule(name, "", files);
}

void SetMessageSink(MessageSink sink) { g_sink = std::move(sink); }

bool StartCompanion(Program program, HINSTANCE instance, int show, int timeout_ms)
{
    // A companion that is still running is taken down first, because the state is shared and holds
    // just one.
    StopCompanion();
    // The program and the instance are set before anything else, as options, texts and title all
    // depend on them, including those of the error message below.
    g.program = program;
    g.instance = instance;
    g.lock_wanted = true;
    g.activations = 0;
    g.server = std::make_unique<AudioServer>(options_for(program), server_changed, nullptr);
    std::string reason;
    // Waits here, up to the timeout, before any window exists, so a missing server leaves no empty
    // window behind.
    if (!g.server->connect(timeout_ms, &reason)) {
        g.server.reset();
        // The format takes the reason first and the program's title second, so a translated text
        // must keep its two places in that order.
        std::string const format = load_text(IDS_NOSERVER);
        char text[1024];
        std::snprintf(text, sizeof text, format.c_str(), reason.c_str(), title().c_str());
        show_message(text);
        return false;
    }

    // The control classes and the slider message must exist before build_strips() makes the first
    // child.
    REGSNDCNTRLCLASS(kSliderClass);
    REGPEAKMETERCLASS(kMeterClass);
    REGTOGGLEBUTTONCLASS(kToggleClass);
    g.slider_message = RegisterWindowMessage(kSliderMessageName);

    WNDCLASS wc;
    wc.lpfnWndProc = COMPANIONWNDPROC;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hIcon = LoadIcon(instance, NamesOf(program).icon);
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    WNDCLASS existing;
    // StopCompanion() leaves the class registered, so a second start in the same process finds it
    // and does not register it twice.
    if (!GetClassInfo(instance, kClassName, &existing) && !RegisterClass(&wc)) {
        g.server.reset();
        return false;
    }
    HMENU menu = LoadMenu(instance, kMenuName);
    // The height of 200 is provisional; fit_window() sets the real one as soon as the strips are
    // laid out.
    HWND const window = CreateWindow(kClassName, title().c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                     CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth, 200, 0, menu, instance, nullptr);
    if (!window) {
        // A window that exists owns its menu and destroys it; if it could not be made, the menu is
        // still ours to free.
        if (menu)
            DestroyMenu(menu);
        g.server.reset();
        return false;
    }
    // Stored before the first child is made, because child() takes its parent from here. From now
    // on the server's thread can post to it.
    g.window = window;
    g.status = child("static", "", SS_LEFTNOWORDWRAP, kMargin, kMargin, kClientWidth - 2 * kMargin, kTextHeight);
    // Lays out the empty window once. If there is nothing to show, refresh() sees no difference
    // and builds nothing, so the mixer's note and the window's height come from this call.
    build_strips({});
    // The server may have notified while there was no window, and such a notice is not repeated
    // until it is acknowledged. This first call acknowledges it and shows what has arrived.
    refresh();
    ShowWindow(window, show);
    UpdateWindow(window);
    return true;
}

void StopCompanion()
{
    HWND const window = g.window.load();
    // Cleared before the window is destroyed, so no further change is posted to it.
    g.window = 0;
    if (window && IsWindow(window)) {
        destroy_strips();
        DestroyWindow(window);
    }
    // If the user closed the window, its children went with it and only the stale handles remain
    // to be forgotten.
    g.strips.clear();
    g.headings.clear();
    g.empty_note = 0;
    g.status = 0;
    // The destructor stops the server's thread, so no callback can run once this returns.
    g.server.reset();
}

HWND CompanionWindow() { return g.window.load(); }

void BringForward()
{
    HWND const window = g.window.load();
    if (!window)
        return;
    // Counts only the calls that found a window to bring forward.
    ++g.activations;
    // A minimized window has to be restored first, since showing it alone would leave it an icon.
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    ShowWindow(window, SW_SHOW);
    BringWindowToTop(window);
    SetActiveWindow(window);
}

// Returns copies, which do not follow later changes; the handles in them go stale when the strips
// are rebuilt.
std::vector<StripView> Strips()
{
    std::vector<StripView> views;
    for (Strip const& strip : g.strips)
        views.push_back(strip.view);
    return views;
}

std::string StatusText()
{
    if (!g.status)
        return {};
    char text[512] = {};
    GetWindowText(g.status, text, sizeof text);
    return text;
}

// Returns true when the message has been used up and should not be passed on. It looks at both the
// key press and the character that follows it.
bool HandleTabKey(MSG const& message)
{
    HWND const window = g.window.load();
    if (!window || (message.message != WM_KEYDOWN && message.message != WM_CHAR) || message.wParam != VK_TAB)
        return false;
    // Only the window and its direct children count, so Tab in a dialog such as the about box is
    // left alone.
    if (message.hwnd != window && GetParent(message.hwnd) != window)
        return false;
    if (message.message == WM_CHAR)
        return true; // the key down moved the focus already
    std::vector<HWND> const order = tab_order();
    if (order.empty())
        return true;
    // GetKeyState() sets the top bit while a key is down, which makes the value negative.
    bool const back = GetKeyState(VK_SHIFT) < 0;
    auto const at = std::find(order.begin(), order.end(), GetFocus());
    // If the focus is on none of the controls, Tab starts at the first and Shift+Tab at the last.
    std::size_t next = 0;
    if (at != order.end()) {
        std::size_t const here = static_cast<std::size_t>(at - order.begin());
        // Wraps at both ends. With five controls, back from 0 gives (0 + 4) % 5 = 4, and forward
        // from 4 gives 5 % 5 = 0. Adding the size first keeps the unsigned value from going below
        // zero.
        next = back ? (here + order.size() - 1) % order.size() : (here + 1) % order.size();
    } else if (back) {
        next = order.size() - 1;
    }
    SetFocus(order[next]);
    // The control that takes the focus may be scrolled out of sight.
    scroll_into_view(order[next]);
    return true;
}

int ActivationCount() { return g.activations; }

std::string DescribeWindow() { return describe_strips(); }

} // namespace companion
