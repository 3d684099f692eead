// The X CLIPBOARD selection on a connection of its own, with an unmapped window as owner
// and requestor. Its events are taken on the user-interface thread when the connection's
// descriptor is readable. Data is rendered only when a desktop program asks for it, and
// anything above one chunk goes by the incremental (INCR) protocol. Reading waits a few
// seconds at most for each step of the other program's answer.
#include "sdlhost/desktop_clipboard.h"

#include "clipboard/clipboard_internal.h"
#include "platform/clipboard.h"
#include "platform/gdi.h"
#include "platform/host.h"
#include "platform/memory.h"

#include <SDL.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// The window system's headers come last: they define macros (None, Bool, Status) that
// would change the names of everything included after them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None

namespace platform::host::sdl::desktop_clipboard {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr ::Window kNoWindow = 0;
constexpr Atom kNoAtom = 0;
// How long another program may take for each step of an answer.
constexpr auto kStepTimeout = 3s;
// Data above this goes in chunks of this size.
constexpr std::size_t kChunk = 128 * 1024;
// An incremental transfer whose reader stopped taking chunks is dropped after this.
constexpr auto kStaleTransfer = 60s;
// What is read from other programs stays within a global block; lists stay short.
constexpr std::size_t kMaxData = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
constexpr unsigned long kMaxTargets = 1024;
// One property is read whole: up to this many 32-bit units (the protocol's limit).
constexpr long kMaxPropertyLongs = 0x1FFFFFFF;
// A picture played from a metafile is at most this wide and high.
constexpr int kMaxPictureSide = 4096;

enum Name {
    kClipboard,
    kTargets,
    kIncr,
    kAtom,
    kUtf8,
    kText,
    kTextPlain,
    kTextPlainUtf8,
    kWaveX,
    kWave,
    kPng,
    kProperty,
    kNameCount
};
char const* const kNames[kNameCount] = {"CLIPBOARD", "TARGETS", "INCR", "ATOM", "UTF8_STRING", "TEXT", "text/plain",
                                        "text/plain;charset=utf-8", "audio/x-wav", "audio/wav", "image/png",
                                        "_VELMORA_CLIPBOARD"};

std::string latin1_to_utf8(std::string const& in)
{
    std::string out;
    for (unsigned char c : in) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Characters beyond Latin-1, and malformed sequences, become '?'. Ends at a zero.
std::string utf8_to_latin1(std::uint8_t const* p, std::size_t size)
{
    std::string out;
    std::size_t i = 0;
    while (i < size && p[i]) {
        std::uint8_t const c = p[i];
        int length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > size) {
            out += '?';
            ++i;
            continue;
        }
        std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
        bool ok = true;
        for (int k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        out += code <= 0xFF ? static_cast<char>(code) : '?';
        i += static_cast<std::size_t>(length);
    }
    return out;
}

HGLOBAL block_of(void const* bytes, std::size_t size, bool terminate)
{
    std::size_t const total = size + (terminate ? 1 : 0);
    if (total > kMaxData)
        return 0;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, static_cast<DWORD>(total));
    auto* p = block ? static_cast<std::uint8_t*>(GlobalLock(block)) : nullptr;
    if (!p) {
        if (block)
            GlobalFree(block);
        return 0;
    }
    if (size)
        std::memcpy(p, bytes, size);
    if (terminate)
        p[size] = 0;
    GlobalUnlock(block);
    return block;
}

bool block_bytes(HANDLE data, std::vector<std::uint8_t>& out)
{
    auto const block = static_cast<HGLOBAL>(data);
    DWORD const size = GlobalSize(block);
    auto const* p = static_cast<std::uint8_t const*>(GlobalLock(block));
    if (!p)
        return false;
    out.assign(p, p + size);
    GlobalUnlock(block);
    return true;
}

// A wave block may be larger than the RIFF image it holds; the image's length tells.
void trim_riff(std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "RIFF", 4) != 0)
        return;
    std::uint64_t const length = 8 + (std::uint64_t{bytes[4]} | std::uint64_t{bytes[5]} << 8 |
                                      std::uint64_t{bytes[6]} << 16 | std::uint64_t{bytes[7]} << 24);
    if (length < bytes.size())
        bytes.resize(static_cast<std::size_t>(length));
}

bool png_of_bitmap(HBITMAP bitmap, std::vector<std::uint8_t>& out)
{
    return bitmap && platform::gdi::EncodePng(bitmap, out);
}

// The picture of a metafile picture block, played at its extents (hundredths of a
// millimetre) on a 96-dot-per-inch white page.
bool png_of_metafile_picture(HANDLE data, std::vector<std::uint8_t>& out)
{
    auto const block = static_cast<HGLOBAL>(data);
    auto const* picture = static_cast<METAFILEPICT const*>(GlobalLock(block));
    if (!picture || GlobalSize(block) < sizeof(METAFILEPICT)) {
        GlobalUnlock(block);
        return false;
    }
    METAFILEPICT const copy = *picture;
    GlobalUnlock(block);
    if (!copy.hMF)
        return false;
    auto side = [](int extent) {
        return std::clamp(extent > 0 ? (extent * 96 + 1270) / 2540 : 64, 1, kMaxPictureSide);
    };
    int const width = side(copy.xExt);
    int const height = side(copy.yExt);
    HDC const memory = CreateCompatibleDC(0);
    HBITMAP const canvas = CreateCompatibleBitmap(0, width, height);
    if (!memory || !canvas) {
        if (memory)
            DeleteDC(memory);
        if (canvas)
            DeleteObject(canvas);
        return false;
    }
    HGDIOBJ const old = SelectObject(memory, canvas);
    PatBlt(memory, 0, 0, width, height, WHITENESS);
    SetMapMode(memory, MM_ANISOTROPIC);
    SetViewportExt(memory, width, height);
    PlayMetaFile(memory, copy.hMF);
    SelectObject(memory, old);
    DeleteDC(memory);
    bool const ok = png_of_bitmap(canvas, out);
    DeleteObject(canvas);
    return ok;
}

bool png_of_dib(HANDLE data, std::vector<std::uint8_t>& out)
{
    auto const block = static_cast<HGLOBAL>(data);
    void const* p = GlobalLock(block);
    HBITMAP const bitmap = p ? platform::gdi::CreateBitmapFromPackedDib(0, p, GlobalSize(block)) : 0;
    GlobalUnlock(block);
    bool const ok = png_of_bitmap(bitmap, out);
    if (bitmap)
        DeleteObject(bitmap);
    return ok;
}

// Errors on our own connection (a requestor window that went away meanwhile) are not the
// program's end; those of any other connection go to the handler that was there before.
XErrorHandler g_previous_handler = nullptr;
Display* g_display = nullptr;

int on_error(Display* display, XErrorEvent* error)
{
    if (display == g_display)
        return 0;
    return g_previous_handler ? g_previous_handler(display, error) : 0;
}

class XClipboard final : public platform::clipboard::Peer {
public:
    static std::unique_ptr<XClipboard> open()
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return nullptr;
        return std::unique_ptr<XClipboard>(new XClipboard(display));
    }

    ~XClipboard() override
    {
        if (s_current == this)
            s_current = nullptr;
        if (m_watch)
            platform::host::UnwatchDescriptor(m_watch);
        if (m_owning && XGetSelectionOwner(m_display, m_atoms[kClipboard]) == m_window)
            XSetSelectionOwner(m_display, m_atoms[kClipboard], kNoWindow, CurrentTime);
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
        if (g_display == m_display) {
            g_display = nullptr;
            if (XSetErrorHandler(g_previous_handler) != on_error)
                XSetErrorHandler(on_error); // someone else's handler came on top: keep the chain
        }
    }

    // Whether the desktop still sees this program as the clipboard's holder.
    bool still_holds() override
    {
        bool const holds = m_owning && XGetSelectionOwner(m_display, m_atoms[kClipboard]) == m_window;
        take_queued_later();
        return holds;
    }

    void took_clipboard(bool has_contents) override
    {
        Atom const clipboard = m_atoms[kClipboard];
        if (has_contents) {
            XSetSelectionOwner(m_display, clipboard, m_window, CurrentTime);
            m_owning = XGetSelectionOwner(m_display, clipboard) == m_window;
        } else {
            give_up_selection();
        }
        XFlush(m_display);
        take_queued_later();
    }

    void gave_up() override
    {
        give_up_selection();
        XFlush(m_display);
        take_queued_later();
    }

    bool offers(std::vector<UINT>& formats, std::string& key) override
    {
        m_offered.clear();
        ::Window const owner = XGetSelectionOwner(m_display, m_atoms[kClipboard]);
        take_queued_later();
        if (owner == kNoWindow || owner == m_window)
            return false;
        std::vector<std::uint8_t> bytes;
        Atom type = kNoAtom;
        int format = 0;
        if (!convert(m_atoms[kTargets], bytes, type, format) || format != 32 ||
            (type != XA_ATOM && type != m_atoms[kTargets]))
            return false;
        std::size_t const count = std::min<std::size_t>(bytes.size() / sizeof(Atom), kMaxTargets);
        std::vector<Atom> targets(count);
        std::memcpy(targets.data(), bytes.data(), count * sizeof(Atom));
        auto has = [&](Atom atom) { return std::find(targets.begin(), targets.end(), atom) != targets.end(); };
        auto first_of = [&](std::initializer_list<Atom> wanted) {
            for (Atom atom : wanted)
                if (has(atom))
                    return atom;
            return kNoAtom;
        };
        auto offer = [&](UINT clipboard_format, Atom target) {
            if (target == kNoAtom)
                return;
            formats.push_back(clipboard_format);
            m_offered.push_back({clipboard_format, target});
        };
        offer(CF_WAVE, first_of({m_atoms[kWaveX], m_atoms[kWave]}));
        offer(CF_TEXT, first_of({m_atoms[kUtf8], m_atoms[kTextPlainUtf8], m_atoms[kTextPlain], XA_STRING}));
        offer(CF_DIB, first_of({m_atoms[kPng]}));
        // Without notice of changes from the desktop, every asking counts as a new holding.
        key = std::to_string(owner) + "/" + std::to_string(++m_asked);
        return true;
    }

    HANDLE fetch(UINT clipboard_format) override
    {
        auto it = std::find_if(m_offered.begin(), m_offered.end(),
                               [clipboard_format](Offer const& o) { return o.format == clipboard_format; });
        if (it == m_offered.end())
            return 0;
        Atom const target = it->target;
        std::vector<std::uint8_t> bytes;
        Atom type = kNoAtom;
        int format = 0;
        if (!convert(target, bytes, type, format) || format != 8)
            return 0;
        if (clipboard_format == CF_WAVE)
            return block_of(bytes.data(), bytes.size(), false);
        if (clipboard_format == CF_TEXT) {
            std::string const text = target == XA_STRING || type == XA_STRING
                ? std::string(reinterpret_cast<char const*>(bytes.data()),
                              strnlen(reinterpret_cast<char const*>(bytes.data()), bytes.size()))
                : utf8_to_latin1(bytes.data(), bytes.size());
            return block_of(text.data(), text.size(), true);
        }
        HBITMAP const bitmap = platform::gdi::DecodePng(bytes.data(), bytes.size());
        if (!bitmap)
            return 0;
        HGLOBAL const dib = platform::gdi::CreatePackedDib(0, bitmap, 24);
        DeleteObject(bitmap);
        return dib;
    }

private:
    struct Offer {
        UINT format;
        Atom target;
    };
    // An answer too large for one property, sent a chunk each time the reader deletes it.
    struct Transfer {
        ::Window requestor = kNoWindow;
        Atom property = kNoAtom;
        Atom type = kNoAtom;
        std::vector<std::uint8_t> data;
        std::size_t sent = 0;
        bool finished = false; // the closing empty chunk is out
        Clock::time_point last;
    };

    explicit XClipboard(Display* display) : m_display(display)
    {
        XInternAtoms(m_display, const_cast<char**>(kNames), kNameCount, False, m_atoms);
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), -10, -10, 1, 1, 0, CopyFromParent,
                                 InputOnly, CopyFromParent, CWEventMask, &attributes);
        if (!g_display) {
            g_display = m_display;
            g_previous_handler = XSetErrorHandler(on_error);
        }
        XFlush(m_display);
        s_current = this;
        m_watch = platform::host::WatchDescriptor(ConnectionNumber(m_display), [this] { take_events(); });
    }

    void give_up_selection()
    {
        if (m_owning && XGetSelectionOwner(m_display, m_atoms[kClipboard]) == m_window)
            XSetSelectionOwner(m_display, m_atoms[kClipboard], kNoWindow, CurrentTime);
        m_owning = false;
    }

    void take_events()
    {
        // A flush that finds the connection full reads what arrives meanwhile into Xlib's
        // queue, where the descriptor no longer shows it: only an empty queue ends this.
        do {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                handle(event);
            }
            XFlush(m_display);
        } while (XQLength(m_display) > 0);
    }

    // Events read while waiting for a reply (any round trip: asking who owns the selection,
    // too) stay queued inside Xlib, where the descriptor no longer shows them: they are
    // taken from the loop.
    void take_queued_later()
    {
        if (XQLength(m_display) > 0)
            platform::host::ScheduleCallback(0, [] {
                if (s_current)
                    s_current->take_events();
            });
    }

    void handle(XEvent const& event)
    {
        switch (event.type) {
        case SelectionRequest:
            answer(event.xselectionrequest);
            break;
        case SelectionClear:
            if (event.xselectionclear.selection == m_atoms[kClipboard] && m_owning) {
                m_owning = false;
                platform::clipboard::LoseContents(this);
            }
            break;
        case PropertyNotify:
            if (event.xproperty.state == PropertyDelete)
                send_next_chunk(event.xproperty.window, event.xproperty.atom);
            break;
        case DestroyNotify:
            std::erase_if(m_transfers, [&](Transfer const& t) { return t.requestor == event.xdestroywindow.window; });
            break;
        default:
            break;
        }
    }

    std::vector<Atom> targets_held()
    {
        std::vector<Atom> targets{m_atoms[kTargets]};
        bool picture = false;
        for (UINT format : platform::clipboard::LocalFormats()) {
            if (format == CF_WAVE) {
                targets.push_back(m_atoms[kWaveX]);
                targets.push_back(m_atoms[kWave]);
            } else if (format == CF_TEXT) {
                for (Name name : {kUtf8, kTextPlainUtf8, kTextPlain, kText})
                    targets.push_back(m_atoms[name]);
                targets.push_back(XA_STRING);
            } else if (format == CF_DIB || format == CF_BITMAP || format == CF_METAFILEPICT) {
                picture = true;
            }
        }
        if (picture)
            targets.push_back(m_atoms[kPng]);
        return targets;
    }

    // The bytes of our contents as `target`, with the type to give them.
    bool render(Atom target, std::vector<std::uint8_t>& out, Atom& type)
    {
        using platform::clipboard::LocalData;
        type = target;
        if (target == m_atoms[kWaveX] || target == m_atoms[kWave]) {
            HANDLE const wave = LocalData(CF_WAVE);
            if (!wave || !block_bytes(wave, out))
                return false;
            trim_riff(out);
            return true;
        }
        bool const utf8 = target == m_atoms[kUtf8] || target == m_atoms[kTextPlain] ||
            target == m_atoms[kTextPlainUtf8];
        if (utf8 || target == XA_STRING || target == m_atoms[kText]) {
            HANDLE const text = LocalData(CF_TEXT);
            if (!text || !block_bytes(text, out))
                return false;
            std::string latin1(reinterpret_cast<char const*>(out.data()),
                               strnlen(reinterpret_cast<char const*>(out.data()), out.size()));
            std::string const converted = utf8 ? latin1_to_utf8(latin1) : latin1;
            out.assign(converted.begin(), converted.end());
            if (target == m_atoms[kText])
                type = XA_STRING;
            return true;
        }
        if (target == m_atoms[kPng]) {
            if (HANDLE const dib = LocalData(CF_DIB); dib && png_of_dib(dib, out))
                return true;
            if (HANDLE const bitmap = LocalData(CF_BITMAP); bitmap && png_of_bitmap(static_cast<HBITMAP>(bitmap), out))
                return true;
            HANDLE const picture = LocalData(CF_METAFILEPICT);
            return picture && png_of_metafile_picture(picture, out);
        }
        return false;
    }

    void answer(XSelectionRequestEvent const& request)
    {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = m_display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = kNoAtom;
        // Old programs name no property: the target's name serves.
        Atom const property = request.property != kNoAtom ? request.property : request.target;
        if (m_owning && request.selection == m_atoms[kClipboard] && platform::clipboard::HoldsContents()) {
            if (request.target == m_atoms[kTargets]) {
                std::vector<Atom> const targets = targets_held();
                XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char const*>(targets.data()),
                                static_cast<int>(targets.size()));
                reply.property = property;
            } else {
                std::vector<std::uint8_t> bytes;
                Atom type = kNoAtom;
                if (render(request.target, bytes, type)) {
                    if (bytes.size() > kChunk)
                        start_transfer(request.requestor, property, type, std::move(bytes));
                    else
                        XChangeProperty(m_display, request.requestor, property, type, 8, PropModeReplace,
                                        bytes.data(), static_cast<int>(bytes.size()));
                    reply.property = property;
                }
            }
        }
        XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(m_display);
    }

    void start_transfer(::Window requestor, Atom property, Atom type, std::vector<std::uint8_t> data)
    {
        auto const now = Clock::now();
        std::erase_if(m_transfers, [&](Transfer const& t) {
            return (t.requestor == requestor && t.property == property) || now - t.last > kStaleTransfer;
        });
        XSelectInput(m_display, requestor, PropertyChangeMask | StructureNotifyMask);
        long const size = static_cast<long>(std::min<std::size_t>(data.size(), std::numeric_limits<long>::max()));
        XChangeProperty(m_display, requestor, property, m_atoms[kIncr], 32, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(&size), 1);
        Transfer t;
        t.requestor = requestor;
        t.property = property;
        t.type = type;
        t.data = std::move(data);
        t.last = now;
        m_transfers.push_back(std::move(t));
    }

    void send_next_chunk(::Window requestor, Atom property)
    {
        auto it = std::find_if(m_transfers.begin(), m_transfers.end(), [&](Transfer const& t) {
            return t.requestor == requestor && t.property == property;
        });
        if (it == m_transfers.end())
            return;
        if (it->finished) {
            m_transfers.erase(it);
            if (std::none_of(m_transfers.begin(), m_transfers.end(),
                             [&](Transfer const& t) { return t.requestor == requestor; }))
                XSelectInput(m_display, requestor, NoEventMask);
            return;
        }
        std::size_t const n = std::min(kChunk, it->data.size() - it->sent);
        XChangeProperty(m_display, requestor, property, it->type, 8, PropModeReplace, it->data.data() + it->sent,
                        static_cast<int>(n));
        it->sent += n;
        it->last = Clock::now();
        // The empty chunk after the last one ends the transfer.
        if (n == 0)
            it->finished = true;
        XFlush(m_display);
    }

    // Waits for the event `match` picks out for our window, at most until `deadline`.
    template <typename Match> bool wait_for(XEvent& event, Clock::time_point deadline, Match match)
    {
        struct Context {
            Match* match;
        } context{&match};
        auto const predicate = [](Display*, XEvent* e, XPointer arg) -> Bool {
            return (*reinterpret_cast<Context*>(arg)->match)(*e) ? True : False;
        };
        for (;;) {
            if (XCheckIfEvent(m_display, &event, predicate, reinterpret_cast<XPointer>(&context)))
                return true;
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
        }
    }

    // Reads our property (deleting it): its bytes are appended to `out`. False when it is
    // missing or `out` would grow beyond the limit.
    bool take_property(std::vector<std::uint8_t>& out, Atom& type, int& format, unsigned long& items)
    {
        unsigned long after = 0;
        unsigned char* data = nullptr;
        items = 0;
        if (XGetWindowProperty(m_display, m_window, m_atoms[kProperty], 0, kMaxPropertyLongs, True, AnyPropertyType,
                               &type, &format, &items, &after, &data) != Success)
            return false;
        std::size_t const unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
        bool ok = type != kNoAtom && after == 0 && items <= (kMaxData - out.size()) / unit;
        if (ok && data)
            out.insert(out.end(), data, data + items * unit);
        if (data)
            XFree(data);
        return ok;
    }

    // Asks the holder of the selection for `target` and takes its answer, also in chunks.
    bool convert(Atom target, std::vector<std::uint8_t>& out, Atom& type, int& format)
    {
        out.clear();
        Atom const property = m_atoms[kProperty];
        XDeleteProperty(m_display, m_window, property);
        XConvertSelection(m_display, m_atoms[kClipboard], target, property, m_window, CurrentTime);
        XFlush(m_display);
        bool const ok = take_answer(target, out, type, format);
        XDeleteProperty(m_display, m_window, property);
        XFlush(m_display);
        take_queued_later();
        if (!ok)
            out.clear();
        return ok;
    }

    bool take_answer(Atom target, std::vector<std::uint8_t>& out, Atom& type, int& format)
    {
        Atom const property = m_atoms[kProperty];
        XEvent event;
        if (!wait_for(event, Clock::now() + kStepTimeout, [&](XEvent const& e) {
                return e.type == SelectionNotify && e.xselection.requestor == m_window &&
                    e.xselection.selection == m_atoms[kClipboard] && e.xselection.target == target;
            }))
            return false;
        if (event.xselection.property == kNoAtom)
            return false;
        unsigned long items = 0;
        if (!take_property(out, type, format, items))
            return false;
        if (type != m_atoms[kIncr])
            return true;
        // Chunks: each new value of the property is one, until an empty one.
        out.clear();
        Atom chunk_type = kNoAtom;
        for (;;) {
            if (!wait_for(event, Clock::now() + kStepTimeout, [&](XEvent const& e) {
                    return e.type == PropertyNotify && e.xproperty.window == m_window &&
                        e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
                }))
                return false;
            if (!take_property(out, chunk_type, format, items))
                return false;
            if (items == 0) {
                type = chunk_type;
                return true;
            }
        }
    }

    // The one that runs, for work left to the loop (which may come after it is gone).
    static inline XClipboard* s_current = nullptr;

    Display* m_display = nullptr;
    ::Window m_window = kNoWindow;
    Atom m_atoms[kNameCount] = {};
    int m_watch = 0;
    bool m_owning = false;
    std::vector<Transfer> m_transfers;
    std::vector<Offer> m_offered;
    std::uint64_t m_asked = 0;
};

std::unique_ptr<XClipboard>& instance()
{
    static std::unique_ptr<XClipboard> clipboard;
    return clipboard;
}

} // namespace

void Start()
{
    char const* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0 || instance())
        return;
    instance() = XClipboard::open();
    platform::clipboard::SetDesktopPeer(instance().get());
}

void Stop()
{
    platform::clipboard::SetDesktopPeer(nullptr);
    instance().reset();
}

} // namespace platform::host::sdl::desktop_clipboard
