#pragma once
// The program's connection to the user's session bus, shared by the services of the
// layer that reach other programs (the embedding library, the clipboard). Its descriptor
// is watched by the message loops, so incoming messages are handled on the
// user-interface thread from within a loop; handlers must only take note of a message
// and leave the work to `Defer`, because messages are also taken in while a call waits
// for its reply.

#include "platform/types.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::bus {

// The session bus, connected at first use; nullptr when this session has none (no
// address, or the bus refuses us). Only the user's own session bus is ever used.
sdbus::IConnection* Session();
// Takes in every message the connection holds (runs their handlers). Safe to call at
// any time on the user-interface thread; does nothing inside a handler.
void Drain();
// Runs `work` on the user-interface thread from the next message loop that looks for a
// message (not from within the caller).
void Defer(std::function<void()> work);
// `listener` runs (from a message loop) when the connection to the bus breaks: the
// peers are unreachable from then on.
void OnDisconnect(std::function<void()> listener);
// Drops the connection (tests that start a new bus).
void Disconnect();

// The unique name of the peer that sent `message`.
std::string SenderOf(sdbus::Message const& message);
// Runs `work`, which answers `call`; an error it throws goes back as the answer instead
// (and a caller that can no longer be answered is let be).
void Answer(sdbus::MethodCall& call, std::function<void(sdbus::MethodCall&)> const& work);

// Memory files: sound data and pictures travel as sealed memory file descriptors, never
// as byte arrays in the message.
sdbus::UnixFd MemoryFile(void const* data, std::uint64_t size);
// The bytes of a memory file in a new global block of `size` bytes (0: failure, also
// when the file is shorter than `size`, or `size` is larger than a block can hold or than
// FreeMemoryBytes(): then nothing is allocated, as when memory is short).
HGLOBAL GlobalFromMemoryFile(sdbus::UnixFd const& fd, std::uint64_t size);
bool ReadMemoryFile(sdbus::UnixFd const& fd, std::uint64_t size, std::vector<std::uint8_t>& out);

// Clipboard and embedding formats between programs: a registered format travels by its
// name, a standard one as "#" and its number. 0 for a name that means nothing.
std::string FormatWireName(UINT format);
UINT FormatFromWireName(std::string const& name);

// The bytes that carry the data of `format` to another program: a global block's bytes;
// for CF_METAFILEPICT the mapping mode and extents (three little-endian 16-bit values)
// and then the metafile's bytes; for CF_BITMAP a packed DIB. False when the data cannot
// be read. The data stays the caller's.
bool EncodeData(UINT format, HANDLE data, std::vector<std::uint8_t>& out);
// A global block's bytes go straight into a memory file.
bool EncodeDataToFile(UINT format, HANDLE data, sdbus::UnixFd& fd, std::uint64_t& size);
// The handle that holds data received for `format`: a new global block, a block with a
// METAFILEPICT and its metafile, or a bitmap. 0 when the bytes are malformed.
HANDLE DecodeData(UINT format, std::uint8_t const* bytes, std::size_t size);
HANDLE DecodeDataFromFile(UINT format, sdbus::UnixFd const& fd, std::uint64_t size);
// Frees what DecodeData made (a block, with the metafile a METAFILEPICT holds, or a bitmap).
void FreeData(UINT format, HANDLE data);

} // namespace platform::bus
