#pragma once
// The desktop's audio server, as the companion programs see it: its output devices
// (sinks), input devices (sources) and playing streams, each with its volume per channel
// and its mute, the default devices, and the peak level of what each device or stream
// carries. It talks to the server through libpulse (a PulseAudio server, or the PulseAudio
// server of PipeWire) on a thread of its own; the user-interface thread reads a snapshot
// and gives commands, which never wait for the server.
//
// When the connection breaks the snapshot says so, and a new connection is tried every
// few seconds until the server is back.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace companion {

enum class NodeKind { Output, Input, Stream };

struct NodeKey {
    NodeKind kind = NodeKind::Output;
    std::uint32_t index = 0; // the server's index of the device or stream

    friend bool operator==(NodeKey const&, NodeKey const&) = default;
};

// Volumes are in the server's units: 0 silent, kNormalVolume full (100 %); a device may
// be set louder than that elsewhere.
constexpr std::uint32_t kNormalVolume = 0x10000;

struct Node {
    NodeKey key;
    std::string name;        // the server's name (what the default devices are named by)
    std::string description; // what the user is shown
    std::vector<std::string> channel_names;
    std::vector<std::uint32_t> volumes; // one per channel
    bool muted = false;
    bool is_default = false;
    bool is_monitor = false; // an input that is the monitor of an output
};

struct Snapshot {
    bool connected = false;
    bool ever_connected = false; // false until the first connection succeeded
    std::string server_name;
    std::vector<Node> nodes; // outputs, then inputs, then streams, each in the server's order
};

struct Options {
    std::string application_name; // how the server lists this program
    bool meter_outputs = false;
    bool meter_inputs = false;
    bool meter_streams = false;
    // Peak samples a second for each metered node; the server delivers them in about half
    // as many readings.
    int meter_rate = 60;
    int retry_ms = 3000;
};

class AudioServer {
public:
    // `notify` is called from the server's thread whenever the snapshot or a peak changed
    // (at most once until `acknowledge` is called); it must only post to the
    // user-interface thread.
    AudioServer(Options options, void (*notify)(void* context), void* context);
    ~AudioServer();
    AudioServer(AudioServer const&) = delete;
    AudioServer& operator=(AudioServer const&) = delete;

    // Starts the connection and waits for its outcome, `timeout_ms` at most. False when
    // no server could be reached (nothing is retried then); the reason goes to `error`.
    bool connect(int timeout_ms, std::string* error);

    // The user-interface thread has taken the change: the next change notifies again.
    void acknowledge();
    Snapshot snapshot() const;
    // The last peak of a metered node, 0 .. 1; 0 when it is not metered (yet).
    float peak(NodeKey key) const;
    // How many peak readings have come in since the start, over all meters.
    std::uint64_t peak_readings() const;

    // Commands: sent to the server, whose answer comes back as a change of the snapshot.
    // A node that is gone is let be.
    void set_volume(NodeKey key, std::vector<std::uint32_t> const& volumes);
    void set_mute(NodeKey key, bool muted);
    // For an output or an input: makes it the default device of its kind.
    void set_default(NodeKey key);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The volume a slider value 0 .. 255 stands for, and back (louder than full shows as 255).
std::uint32_t VolumeFromSlider(int value);
int SliderFromVolume(std::uint32_t volume);

} // namespace companion
