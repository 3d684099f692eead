#pragma once
// What the embedding library's two sides agree on over the session bus: the objects and
// interfaces a server and a container export, the shape of one data item, and the
// settings by which a container tells the server it starts who started it.
//
// A server exports kServerPath (kServerInterface) and, for each document, a path of its
// own with kDocumentInterface and kObjectInterface; a container exports kClientPath
// (kClientInterface) for the server's announcement and notices.

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <string>

namespace platform::bus::ole {

inline constexpr char const* kServerPath = "/org/velmora/ole/server";
inline constexpr char const* kServerInterface = "org.velmora.Ole.Server";
inline constexpr char const* kDocumentInterface = "org.velmora.Ole.Document";
inline constexpr char const* kObjectInterface = "org.velmora.Ole.Object";
inline constexpr char const* kClientPath = "/org/velmora/ole/client";
inline constexpr char const* kClientInterface = "org.velmora.Ole.Client";

// The container's unique bus name, and the one-time token the server proves itself with.
inline constexpr char const* kPeerSetting = "VELMORA_OLE_PEER";
inline constexpr char const* kTokenSetting = "VELMORA_OLE_TOKEN";

// One format's data: its wire name, a sealed memory file, and the number of bytes.
using DataItem = sdbus::Struct<std::string, sdbus::UnixFd, std::uint64_t>;

} // namespace platform::bus::ole
