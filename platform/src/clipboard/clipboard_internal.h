#pragma once
// The clipboard's side towards other programs. This process's clipboard either holds the
// contents itself (a window of it emptied the clipboard last) or shows what another
// holder offers: another platform program of the session, or a program of the desktop.
// Each of those two is reached through a Peer.

#include "platform/user.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::clipboard {

class Peer {
public:
    virtual ~Peer() = default;
    // This process's clipboard was emptied, perhaps filled, and closed: it now holds the
    // clipboard for everyone this peer reaches (`has_contents`: formats are on it).
    virtual void took_clipboard(bool has_contents) = 0;
    // This process's contents are gone (another holder took over, or a test reset it):
    // give up any claim to hold the clipboard.
    virtual void gave_up() = 0;
    // The formats another holder offers now, in its order. False when this peer knows of
    // no other holder. `key` stays the same exactly as long as the same contents are held.
    virtual bool offers(std::vector<UINT>& formats, std::string& key) = 0;
    // The data of one of those formats as a new handle of the clipboard's kind (a global
    // block, a METAFILEPICT block with its metafile, a bitmap); 0 when it cannot be had.
    virtual HANDLE fetch(UINT format) = 0;
    // Whether this process still holds the clipboard for everyone this peer reaches, as
    // far as can be told now (a taking by another program may not have come in yet).
    virtual bool still_holds() { return true; }
};

// The session's peer, made at first use; nullptr when there is no session bus, or the
// setting VELMORA_PRIVATE_CLIPBOARD is "1" (the clipboard then stays in this process).
Peer* SessionPeer();
// The desktop's peer, installed by the desktop host while it runs (nullptr: none).
void SetDesktopPeer(Peer* peer);

// Whether the desktop's peer is installed.
bool HasDesktopPeer();

// A format's name as another program sends it is taken only when it is short and printable.
bool PlausibleWireName(std::string const& name);

// The owner of what this process holds is going and the contents are all rendered: hand
// them to the session's clipboard keeper, so they outlive the process. Does nothing when
// there is none to hand to, and gives up silently after about two seconds.
void HandOverToKeeper();

// Another program took the clipboard through `from`: this process's contents go as if
// another application had emptied it (the owner gets WM_DESTROYCLIPBOARD), and the other
// peer is told to give up its claim. Call from a message loop, not inside a bus handler.
void LoseContents(Peer* from);

// For serving other programs while this process holds the clipboard.
bool HoldsContents();
// Changes whenever this process's contents change.
std::uint64_t ContentSerial();
// The formats held here, in the order they were put on (empty when not holding).
std::vector<UINT> LocalFormats();
// The data held for `format`, rendered first by the owner when it was only offered; it
// stays the clipboard's. 0 when not there or not rendered.
HANDLE LocalData(UINT format);

} // namespace platform::clipboard
