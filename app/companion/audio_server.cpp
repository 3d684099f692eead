// The audio server through libpulse's threaded main loop. Everything the server tells us
// arrives on the loop's thread, which keeps the model (devices, streams, defaults) and
// publishes a snapshot under a mutex; commands from the user-interface thread take the
// loop's lock and only send requests. Peak meters are record streams with peak detection
// at a low rate: each sample they deliver is the peak of its span. The server hands a
// 60 Hz stream over about 30 times a second, a sample or two at a time, for almost no work.
#include "companion/audio_server.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace companion {

namespace {

using Key = std::pair<int, std::uint32_t>;

// Pairs the kind with the index because each kind has its own index space: output 3 and stream 3
// must not share a meter or a peak. sync_meters() turns the pair back into a NodeKey.
Key key_of(NodeKey key) { return {static_cast<int>(key.kind), key.index}; }

// Gives one readable label per channel, in the order in which volumes_of() gives the volumes, so
// entry i of both lists belongs to the same channel.
std::vector<std::string> channel_names(pa_channel_map const& map)
{
    std::vector<std::string> names;
    for (unsigned i = 0; i < map.channels; ++i)
        names.emplace_back(pa_channel_position_to_pretty_string(map.map[i]));
    return names;
}

// Copies only the first `channels` entries; the rest of the fixed-size array in pa_cvolume carries
// no meaning.
std::vector<std::uint32_t> volumes_of(pa_cvolume const& volume)
{
    return {volume.values, volume.values + volume.channels};
}

// Treats null and empty text alike as missing. The fallback may be null too, as when a device has
// neither description nor name, and the result is then an empty string.
std::string text_or(char const* text, char const* fallback)
{
    return text && *text ? text : (fallback ? fallback : "");
}

} // namespace

std::uint32_t VolumeFromSlider(int value)
{
    value = std::clamp(value, 0, 255);
    // Adding 127 before dividing by 255 rounds to the nearest step, so 0 gives 0 and 255 gives
    // exactly kNormalVolume. The product is formed in 64 bits so that it cannot overflow.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(value) * kNormalVolume + 127) / 255);
}

int SliderFromVolume(std::uint32_t volume)
{
    // The slider has no room above normal volume, so an amplified node shows as 255.
    if (volume >= kNormalVolume)
        return 255;
    // Half the divisor is added to round to the nearest value: a volume of half kNormalVolume
    // gives 128.
    return static_cast<int>((static_cast<std::uint64_t>(volume) * 255 + kNormalVolume / 2) / kNormalVolume);
}

struct AudioServer::Impl {
    // One record stream and what its callback needs. libpulse holds the address of this struct as
    // callback data, so the map owns it through a unique_ptr and it never moves while the stream
    // is open.
    struct Meter {
        Impl* owner = nullptr;
        NodeKey key;
        std::uint32_t source = PA_INVALID_INDEX; // what it records from
        pa_stream* stream = nullptr;
    };

    Options options;
    void (*notify)(void*) = nullptr;
    void* notify_context = nullptr;
    pa_threaded_mainloop* loop = nullptr;
    pa_mainloop_api* api = nullptr;

    // The loop's thread (or any thread holding the loop's lock).
    pa_context* context = nullptr;
    // Set while a new attempt is scheduled; schedule_retry() tests it so that two timers never run
    // together.
    pa_time_event* retry = nullptr;
    pa_time_event* connect_deadline = nullptr;
    bool connecting = false;    // connect() waits for the first outcome
    bool connect_done = false;
    bool connect_timed_out = false;
    bool ready = false;
    // Stays true once a connection has succeeded. on_lost() uses it to tell a failed first attempt
    // from a lost server, and the snapshot passes it on to the window.
    bool ever_connected = false;
    bool stopping = false;
    std::string server_name;
    std::string default_sink, default_source;
    // Keyed by the server's index within each kind. A reply creates or overwrites an entry and a
    // removal event erases it.
    std::map<std::uint32_t, Node> outputs, inputs, streams;
    std::map<std::uint32_t, std::uint32_t> monitor_of_output; // output index -> its monitor input
    std::map<std::uint32_t, std::uint32_t> output_of_stream;  // stream index -> the output it plays on
    std::map<Key, std::unique_ptr<Meter>> meters;

    // Shared with the user-interface thread.
    mutable std::mutex mutex;
    // Replaced as a whole by publish(), so a reader gets a complete state and not a half-updated
    // one.
    Snapshot published;
    // Kept apart from the snapshot so that a meter reading, which comes many times a second, need
    // not rebuild the list of nodes.
    std::map<Key, float> peaks;
    // True from a notification until acknowledge(); while it is set, further changes are not
    // announced.
    std::atomic<bool> pending{false};
    std::atomic<std::uint64_t> readings{0};

    void signal_change()
    {
        // exchange() returns the earlier value, so only the step from false to true notifies. Ten
        // peak readings before the window gets round to them cost one notification, not ten.
        if (!pending.exchange(true) && notify)
            notify(notify_context);
    }

    // Turns the model into a snapshot for the user-interface thread. It reads the model without
    // the mutex because it runs where the loop's lock holds; the mutex covers just the handover,
    // so readers wait briefly.
    void publish()
    {
        Snapshot s;
        s.connected = ready;
        s.ever_connected = ever_connected;
        s.server_name = server_name;
        for (auto* group : {&outputs, &inputs, &streams}) {
            for (auto const& [index, node] : *group) {
                Node n = node;
                // Worked out at each publish instead of being stored in the model, because the
                // default names and the nodes come in separate replies and either may change
                // without the other.
                n.is_default = (n.key.kind == NodeKind::Output && n.name == default_sink) ||
                    (n.key.kind == NodeKind::Input && n.name == default_source);
                s.nodes.push_back(std::move(n));
            }
        }
        {
            std::lock_guard lock(mutex);
            published = std::move(s);
            // Drops the last reading of a node whose meter has closed, so peak() falls back to 0
            // instead of showing a frozen level.
            for (auto it = peaks.begin(); it != peaks.end();)
                it = meters.count(it->first) ? std::next(it) : peaks.erase(it);
        }
        signal_change();
    }

    // --- connection ---

    void start_context()
    {
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, options.application_name.c_str());
        pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "multimedia-volume-control");
        context = pa_context_new_with_proplist(api, options.application_name.c_str(), props);
        // The context keeps its own copy of the properties, so the list can go whether or not the
        // context was made.
        pa_proplist_free(props);
        // Without a context no state callback will ever come, so the retry has to be arranged
        // here. If connect() is waiting, it sees the null context, leaves its loop and cancels
        // this timer.
        if (!context) {
            schedule_retry();
            return;
        }
        pa_context_set_state_callback(context, &Impl::on_state, this);
        // The desktop's own server only: never start one of our own.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            on_state(context, this);
    }

    // The context itself is let go only outside its own callbacks.
    void drop_context()
    {
        // The meters are streams of this context, so they are closed while it still exists.
        clear_model();
        if (context) {
            // The callbacks go before the disconnect, which itself changes the state to
            // terminated; on_lost() would otherwise take our own teardown for a lost server and
            // schedule a retry.
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
    }

    // Forgets all that belonged to one connection, since indexes from it mean nothing in the next.
    // It does not publish: a caller that wants the window to see the empty state must do that
    // itself, as on_lost() does.
    void clear_model()
    {
        for (auto& [key, meter] : meters)
            close_meter(*meter);
        meters.clear();
        ready = false;
        outputs.clear();
        inputs.clear();
        streams.clear();
        monitor_of_output.clear();
        output_of_stream.clear();
        default_sink.clear();
        default_source.clear();
    }

    void schedule_retry()
    {
        // A second loss while a timer is running adds nothing, and during destruction no new timer
        // may be left behind.
        if (stopping || retry)
            return;
        timeval when;
        // pa_gettimeofday() fills `when` and returns its address, and the delay is then added in
        // place, in microseconds: a delay of 1000 ms adds 1,000,000.
        pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(options.retry_ms) * PA_USEC_PER_MSEC);
        retry = api->time_new(api, &when, &Impl::on_retry, this);
    }

    static void on_retry(pa_mainloop_api* api, pa_time_event* event, timeval const*, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        // The event fires once but still has to be freed. Clearing the field afterwards lets
        // schedule_retry() arm the next one if this attempt fails too.
        api->time_free(event);
        self->retry = nullptr;
        if (self->stopping)
            return;
        // on_lost() leaves the dead context in place because it runs inside that context's
        // callback; here, in a timer, it can be released and replaced.
        self->drop_context();
        self->start_context();
    }

    static void on_connect_deadline(pa_mainloop_api* api, pa_time_event* event, timeval const*, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        api->time_free(event);
        self->connect_deadline = nullptr;
        // Only raises a flag and wakes connect(), which does the cleaning up on its own thread.
        self->connect_timed_out = true;
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void on_state(pa_context* context, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            self->on_ready();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->on_lost();
            break;
        default:
            break;
        }
    }

    void on_ready()
    {
        ready = true;
        ever_connected = true;
        // Wakes connect() only during the first attempt; after a reconnection nobody waits. The
        // woken thread cannot go on until this callback returns and the loop's lock is free, so
        // the requests below are already queued by then.
        if (connecting) {
            connect_done = true;
            pa_threaded_mainloop_signal(loop, 0);
        }
        // Subscribing before asking for the lists leaves no gap in which a change could be missed.
        // A node reported twice does no harm, as the handlers overwrite the entry with the same
        // index.
        pa_context_set_subscribe_callback(context, &Impl::on_event, this);
        auto const mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                              PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                              PA_SUBSCRIPTION_MASK_SERVER);
        forget(pa_context_subscribe(context, mask, nullptr, nullptr));
        forget(pa_context_get_server_info(context, &Impl::on_server, this));
        forget(pa_context_get_sink_info_list(context, &Impl::on_sink, this));
        forget(pa_context_get_source_info_list(context, &Impl::on_source, this));
        forget(pa_context_get_sink_input_info_list(context, &Impl::on_stream, this));
        // Reports the connection at once, with no nodes yet; each reply then publishes a fuller
        // snapshot.
        publish();
    }

    void on_lost()
    {
        // A failed first attempt is left to connect(), which reads the error from the context and
        // tears it down. No retry is scheduled, because the caller is told of the failure.
        if (connecting && !ever_connected) {
            connect_done = true;
            pa_threaded_mainloop_signal(loop, 0);
            return;
        }
        // The emptied model is published before the retry is scheduled, so the window drops its
        // nodes while the server is away.
        clear_model();
        publish();
        schedule_retry();
    }

    // Gives up our reference to a request without cancelling it; its callback still comes. The
    // pointer is null when the request could not be made.
    static void forget(pa_operation* operation)
    {
        if (operation)
            pa_operation_unref(operation);
    }

    // --- what the server tells ---

    static void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        // One value packs both what kind of object changed and what happened to it, so each part
        // is masked out.
        unsigned const facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        bool const removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
        switch (facility) {
        case PA_SUBSCRIPTION_EVENT_SINK:
            // A removed object can no longer be asked about, so it is erased here. New and changed
            // objects take the same path below: ask for the current details and let the handler
            // store them.
            if (removed) {
                self->outputs.erase(index);
                self->monitor_of_output.erase(index);
                self->changed();
            } else {
                forget(pa_context_get_sink_info_by_index(context, index, &Impl::on_sink, self));
            }
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE:
            if (removed) {
                self->inputs.erase(index);
                self->changed();
            } else {
                forget(pa_context_get_source_info_by_index(context, index, &Impl::on_source, self));
            }
            break;
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
            if (removed) {
                self->streams.erase(index);
                self->output_of_stream.erase(index);
                self->changed();
            } else {
                forget(pa_context_get_sink_input_info(context, index, &Impl::on_stream, self));
            }
            break;
        case PA_SUBSCRIPTION_EVENT_SERVER:
            forget(pa_context_get_server_info(context, &Impl::on_server, self));
            break;
        default:
            break;
        }
    }

    static void on_server(pa_context*, pa_server_info const* info, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        // Info is null when the request failed; the names known so far then stay.
        if (!info)
            return;
        self->server_name = text_or(info->server_name, "");
        self->default_sink = text_or(info->default_sink_name, "");
        self->default_source = text_or(info->default_source_name, "");
        self->changed();
    }

    static void on_sink(pa_context*, pa_sink_info const* info, int eol, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        // The callback comes once per sink, then once more with eol set and no info to end the
        // list. An error, such as a sink gone before the answer, also sets eol and leaves the
        // model alone.
        if (eol || !info)
            return;
        Node& node = self->outputs[info->index];
        node.key = {NodeKind::Output, info->index};
        node.name = text_or(info->name, "");
        node.description = text_or(info->description, info->name);
        node.channel_names = channel_names(info->channel_map);
        node.volumes = volumes_of(info->volume);
        node.muted = info->mute != 0;
        // Kept by index even if the monitor itself has not been reported yet, since a meter needs
        // only the index.
        self->monitor_of_output[info->index] = info->monitor_source;
        self->changed();
    }

    static void on_source(pa_context*, pa_source_info const* info, int eol, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        if (eol || !info)
            return;
        Node& node = self->inputs[info->index];
        node.key = {NodeKind::Input, info->index};
        node.name = text_or(info->name, "");
        node.description = text_or(info->description, info->name);
        node.channel_names = channel_names(info->channel_map);
        node.volumes = volumes_of(info->volume);
        node.muted = info->mute != 0;
        // Marks an input that merely repeats what an output plays, which lets the mixer leave it
        // out.
        node.is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        self->changed();
    }

    static void on_stream(pa_context*, pa_sink_input_info const* info, int eol, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        if (eol || !info)
            return;
        Node& node = self->streams[info->index];
        node.key = {NodeKind::Stream, info->index};
        node.name = text_or(info->name, "");
        std::string const application = text_or(pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME), "");
        // Application "Player" and stream "Song" give "Player: Song"; if one of them is empty the
        // other stands alone, without the colon.
        node.description = application.empty() ? node.name
            : node.name.empty()                ? application
                                               : application + ": " + node.name;
        node.channel_names = channel_names(info->channel_map);
        node.volumes = volumes_of(info->volume);
        node.muted = info->mute != 0;
        // A stream moved to another output comes through here again with a new sink, and changed()
        // then reopens its meter on that output's monitor.
        self->output_of_stream[info->index] = info->sink;
        self->changed();
    }

    void changed()
    {
        // The meters are brought up to date first because publish() uses them to decide which
        // peaks to keep.
        sync_meters();
        publish();
    }

    // --- meters ---

    bool metered(NodeKind kind) const
    {
        return (kind == NodeKind::Output && options.meter_outputs) ||
            (kind == NodeKind::Input && options.meter_inputs) || (kind == NodeKind::Stream && options.meter_streams);
    }

    // The input a node's meter records from, or PA_INVALID_INDEX while unknown.
    std::uint32_t meter_source(NodeKey key) const
    {
        auto lookup = [](auto const& map, std::uint32_t index) {
            auto const it = map.find(index);
            return it == map.end() ? PA_INVALID_INDEX : it->second;
        };
        switch (key.kind) {
        case NodeKind::Input:
            return key.index;
        case NodeKind::Output:
            return lookup(monitor_of_output, key.index);
        case NodeKind::Stream: {
            std::uint32_t const output = lookup(output_of_stream, key.index);
            // Takes two steps: a stream on output 2, whose monitor is input 5, records from 5. If
            // the output has not been reported yet the source stays unknown, and the changed()
            // call that follows its arrival opens the meter.
            return output == PA_INVALID_INDEX ? output : lookup(monitor_of_output, output);
        }
        }
        return PA_INVALID_INDEX;
    }

    // Compares the meters that should exist with those that do, closes the ones no longer right
    // and opens the missing ones. Meters that still fit are left running, so an unrelated change
    // does not interrupt them.
    void sync_meters()
    {
        if (!ready)
            return;
        std::map<Key, std::uint32_t> wanted;
        for (auto* group : {&outputs, &inputs, &streams}) {
            for (auto const& [index, node] : *group) {
                if (!metered(node.key.kind))
                    continue;
                std::uint32_t const source = meter_source(node.key);
                if (source != PA_INVALID_INDEX)
                    wanted[key_of(node.key)] = source;
            }
        }
        for (auto it = meters.begin(); it != meters.end();) {
            auto const want = wanted.find(it->first);
            // A meter is opened with PA_STREAM_DONT_MOVE and so cannot follow its node to another
            // source; it is closed here and made anew below.
            if (want == wanted.end() || want->second != it->second->source) {
                close_meter(*it->second);
                it = meters.erase(it);
            } else {
                ++it;
            }
        }
        for (auto const& [key, source] : wanted) {
            if (meters.count(key))
                continue;
            auto meter = std::make_unique<Meter>();
            meter->owner = this;
            meter->key = {static_cast<NodeKind>(key.first), key.second};
            meter->source = source;
            // A meter that fails to open is not stored, so the next change of any node tries it
            // again.
            if (open_meter(*meter))
                meters[key] = std::move(meter);
        }
    }

    bool open_meter(Meter& meter)
    {
        pa_sample_spec spec;
        spec.format = PA_SAMPLE_FLOAT32NE;
        // With peak detection the sample rate is the number of peaks per second, held between 1
        // and 100 whatever the options say.
        spec.rate = static_cast<std::uint32_t>(std::clamp(options.meter_rate, 1, 100));
        spec.channels = 1;
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "abstract"); // not a recording the user made
        meter.stream = pa_stream_new_with_proplist(context, "Peak meter", &spec, nullptr, props);
        pa_proplist_free(props);
        if (!meter.stream)
            return false;
        // Narrows the recording of the output's monitor to this one stream; without it each
        // stream's meter would show the whole mix. It has to be set before the stream connects.
        if (meter.key.kind == NodeKind::Stream)
            pa_stream_set_monitor_stream(meter.stream, meter.key.index);
        pa_stream_set_read_callback(meter.stream, &Impl::on_peak, &meter);
        pa_buffer_attr attributes;
        // All bits set in a field asks the server for its own default, so only the fragment size
        // below is chosen here.
        std::memset(&attributes, 0xff, sizeof attributes);
        // Asks for delivery one float at a time, so that readings are not held back to fill a
        // larger block.
        attributes.fragsize = sizeof(float);
        // The source is given as its index in decimal text, which the server accepts in place of a
        // name.
        std::string const device = std::to_string(meter.source);
        auto const flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(meter.stream, device.c_str(), &attributes, flags) < 0) {
            pa_stream_unref(meter.stream);
            meter.stream = nullptr;
            return false;
        }
        return true;
    }

    void close_meter(Meter& meter)
    {
        if (!meter.stream)
            return;
        // The Meter is destroyed soon after this call, so the callback that points to it must go
        // first.
        pa_stream_set_read_callback(meter.stream, nullptr, nullptr);
        pa_stream_disconnect(meter.stream);
        pa_stream_unref(meter.stream);
        meter.stream = nullptr;
    }

    static void on_peak(pa_stream* stream, std::size_t, void* data)
    {
        auto* meter = static_cast<Meter*>(data);
        // Below any real reading, so "nothing arrived" stays distinct from silence, which is 0.
        float peak = -1;
        while (pa_stream_readable_size(stream) > 0) {
            void const* bytes = nullptr;
            std::size_t size = 0;
            if (pa_stream_peek(stream, &bytes, &size) < 0)
                return;
            // Size 0 means the buffer is empty, and then there is nothing to drop.
            if (size == 0)
                break;
            // Null bytes with a size above 0 mean a hole in the recording: it holds no samples but
            // must still be dropped, or the loop would meet it again.
            if (bytes) {
                std::size_t const count = size / sizeof(float);
                for (std::size_t i = 0; i < count; ++i) {
                    float value;
                    std::memcpy(&value, static_cast<char const*>(bytes) + i * sizeof(float), sizeof value);
                    // The largest magnitude of all waiting samples wins, so -0.4 and 0.25 give 0.4
                    // and a short peak is not lost behind a later quiet sample.
                    peak = std::max(peak, std::fabs(value));
                }
            }
            pa_stream_drop(stream);
        }
        if (peak < 0)
            return;
        Impl* self = meter->owner;
        // Counts deliveries that held at least one sample, not the samples themselves.
        ++self->readings;
        {
            std::lock_guard lock(self->mutex);
            self->peaks[key_of(meter->key)] = std::min(peak, 1.0f);
        }
        self->signal_change();
    }

    // --- commands (user-interface thread, with the loop's lock) ---

    Node const* find(NodeKey key) const
    {
        auto const& group = key.kind == NodeKind::Output ? outputs : key.kind == NodeKind::Input ? inputs : streams;
        auto const it = group.find(key.index);
        return it == group.end() ? nullptr : &it->second;
    }
};

AudioServer::AudioServer(Options options, void (*notify)(void*), void* context) : m(std::make_unique<Impl>())
{
    m->options = std::move(options);
    m->notify = notify;
    m->notify_context = context;
    m->loop = pa_threaded_mainloop_new();
    // A null loop marks the object as unusable: connect() reports it and the other commands do
    // nothing.
    if (!m->loop)
        return;
    m->api = pa_threaded_mainloop_get_api(m->loop);
    if (pa_threaded_mainloop_start(m->loop) < 0) {
        pa_threaded_mainloop_free(m->loop);
        m->loop = nullptr;
    }
}

AudioServer::~AudioServer()
{
    if (!m->loop)
        return;
    pa_threaded_mainloop_lock(m->loop);
    // Set under the lock, so the loop's thread cannot schedule another retry while the timers and
    // the context are taken down.
    m->stopping = true;
    if (m->retry)
        m->api->time_free(m->retry);
    if (m->connect_deadline)
        m->api->time_free(m->connect_deadline);
    m->retry = m->connect_deadline = nullptr;
    m->drop_context();
    // The lock must be released before the stop, which waits for the loop's thread to end; that
    // thread needs the lock to finish and would otherwise never do so.
    pa_threaded_mainloop_unlock(m->loop);
    pa_threaded_mainloop_stop(m->loop);
    pa_threaded_mainloop_free(m->loop);
}

bool AudioServer::connect(int timeout_ms, std::string* error)
{
    if (!m->loop) {
        if (error)
            *error = "the audio server's client library could not start";
        return false;
    }
    pa_threaded_mainloop_lock(m->loop);
    m->connecting = true;
    m->connect_done = m->connect_timed_out = false;
    timeval when;
    pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(timeout_ms) * PA_USEC_PER_MSEC);
    m->connect_deadline = m->api->time_new(m->api, &when, &Impl::on_connect_deadline, m.get());
    m->start_context();
    // Waiting releases the loop's lock so that the callbacks can run. The conditions are tested
    // again after each wake-up, and a missing context ends the wait at once because no callback
    // would come.
    while (!m->connect_done && !m->connect_timed_out && m->context)
        pa_threaded_mainloop_wait(m->loop);
    m->connecting = false;
    // Still set only if the deadline has not fired; on_connect_deadline() frees the event and
    // clears the field itself.
    if (m->connect_deadline) {
        m->api->time_free(m->connect_deadline);
        m->connect_deadline = nullptr;
    }
    bool const ok = m->ready;
    if (!ok) {
        if (error) {
            // The error code is read before drop_context() releases the context that holds it.
            int const code = m->context ? pa_context_errno(m->context) : PA_ERR_INTERNAL;
            *error = m->connect_timed_out && code == PA_OK ? "the audio server does not answer" : pa_strerror(code);
        }
        if (m->retry) {
            m->api->time_free(m->retry);
            m->retry = nullptr;
        }
        m->drop_context();
    }
    pa_threaded_mainloop_unlock(m->loop);
    return ok;
}

// Call this before snapshot(): a change that comes between the two then raises a new notification,
// whereas the opposite order could clear the flag of a change not yet seen.
void AudioServer::acknowledge() { m->pending = false; }

Snapshot AudioServer::snapshot() const
{
    std::lock_guard lock(m->mutex);
    return m->published;
}

// Returns the latest reading, from 0 to 1, or 0 for a node that has no meter or has not delivered
// yet.
float AudioServer::peak(NodeKey key) const
{
    std::lock_guard lock(m->mutex);
    auto const it = m->peaks.find(key_of(key));
    return it == m->peaks.end() ? 0.0f : it->second;
}

std::uint64_t AudioServer::peak_readings() const { return m->readings.load(); }

void AudioServer::set_volume(NodeKey key, std::vector<std::uint32_t> const& volumes)
{
    if (!m->loop || volumes.empty())
        return;
    pa_threaded_mainloop_lock(m->loop);
    Node const* node = m->ready ? m->find(key) : nullptr;
    // The caller worked from an earlier snapshot, so the node may have gone or changed its
    // channels since; a list of the wrong length is dropped rather than applied to the wrong
    // channels.
    if (node && volumes.size() == node->volumes.size() && volumes.size() <= PA_CHANNELS_MAX) {
        pa_cvolume volume;
        pa_cvolume_init(&volume);
        volume.channels = static_cast<std::uint8_t>(volumes.size());
        for (std::size_t i = 0; i < volumes.size(); ++i)
            volume.values[i] = std::min<std::uint32_t>(volumes[i], PA_VOLUME_MAX);
        switch (key.kind) {
        case NodeKind::Output:
            // Only the request is sent. The model keeps the old volume until the server reports
            // the change through on_event().
            Impl::forget(pa_context_set_sink_volume_by_index(m->context, key.index, &volume, nullptr, nullptr));
            break;
        case NodeKind::Input:
            Impl::forget(pa_context_set_source_volume_by_index(m->context, key.index, &volume, nullptr, nullptr));
            break;
        case NodeKind::Stream:
            Impl::forget(pa_context_set_sink_input_volume(m->context, key.index, &volume, nullptr, nullptr));
            break;
        }
    }
    pa_threaded_mainloop_unlock(m->loop);
}

void AudioServer::set_mute(NodeKey key, bool muted)
{
    if (!m->loop)
        return;
    pa_threaded_mainloop_lock(m->loop);
    if (m->ready && m->find(key)) {
        int const mute = muted ? 1 : 0;
        switch (key.kind) {
        case NodeKind::Output:
            Impl::forget(pa_context_set_sink_mute_by_index(m->context, key.index, mute, nullptr, nullptr));
            break;
        case NodeKind::Input:
            Impl::forget(pa_context_set_source_mute_by_index(m->context, key.index, mute, nullptr, nullptr));
            break;
        case NodeKind::Stream:
            Impl::forget(pa_context_set_sink_input_mute(m->context, key.index, mute, nullptr, nullptr));
            break;
        }
    }
    pa_threaded_mainloop_unlock(m->loop);
}

void AudioServer::set_default(NodeKey key)
{
    // A stream cannot be a default, so such a key is ignored.
    if (!m->loop || key.kind == NodeKind::Stream)
        return;
    pa_threaded_mainloop_lock(m->loop);
    // The server takes a default device by name, not by index, so the name is looked up while the
    // lock keeps the node in place.
    if (Node const* node = m->ready ? m->find(key) : nullptr) {
        if (key.kind == NodeKind::Output)
            Impl::forget(pa_context_set_default_sink(m->context, node->name.c_str(), nullptr, nullptr));
        else
            Impl::forget(pa_context_set_default_source(m->context, node->name.c_str(), nullptr, nullptr));
    }
    pa_threaded_mainloop_unlock(m->loop);
}

} // namespace companion
