// "Native" data of a 100 MB sound between a container and its server, both ways, beside
// a plain copy of the same bytes. The server is the real program, headless.

#include "platform/clipboard.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/olecli.h"
#include "platform/registry.h"
#include "private_bus.h"
#include "wave_builder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Passes a WAVE image to and from a server program as OLE data and compares the rate with memcpy.
// The first benchmark that needs the server creates it through server() and the other reuses it,
// so starting it and building the image stay outside the timed loops. All rates count this number
// of sample bytes and leave out the image's headers.
constexpr std::size_t kSoundBytes = 100u * 1000u * 1000u;

struct Server {
    std::unique_ptr<platform::host::HeadlessHost> host;
    LHCLIENTOBJ object = 0;
    HGLOBAL native = 0;
    bool ok = false;

    Server()
    {
        velmora::test::EnsureSessionBus();
        auto const dir = std::filesystem::temp_directory_path() / ("velmora-ole-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // The environment is set before the host is created and the server activated, since a
        // program started later inherits it from this process.
        setenv("VELMORA_WINDOWS_DIR", dir.c_str(), 1);
        setenv("VELMORA_HEADLESS", "1", 1);
        setenv("VELMORA_AUDIO", "null", 1);
        host = std::make_unique<platform::host::HeadlessHost>();
        HKEY key = 0;
        RegCreateKey(HKEY_CLASSES_ROOT, "velmora", &key);
        std::string const program = VELMORA_PROGRAM;
        // OLE looks up the command of a class's server under this key, so it must be registered
        // before the object is created and activated.
        RegSetValue(key, "protocol\\StdFileEditing\\server", REG_SZ, program.c_str(), static_cast<DWORD>(program.size()));
        RegCloseKey(key);

        using namespace velmora::test;
        Bytes samples(kSoundBytes);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::uint8_t>(i * 7);
        Bytes const image = riff("WAVE", chunk("fmt ", fmt_data(pcm_format(2, 16, 44100), true)) + chunk("data", samples));
        native = block_of(image);
        // Activation is tried only when creation succeeded; a failure of either leaves ok false,
        // and the benchmarks then skip.
        ok = OleCreateFromData("velmora", image, {}, nullptr, nullptr, &object) == OLE_OK &&
            OleActivate(object, 1, FALSE) == OLE_OK;
    }
    // Members are destroyed after this body, so the object and the block are released while the
    // host still exists.
    ~Server()
    {
        if (object)
            OleRelease(object);
        if (native)
            GlobalFree(native);
    }
};

std::unique_ptr<Server> g_server;

Server& server()
{
    // A server that failed to start is kept as well, so the next benchmark skips at once and does
    // not try again.
    if (!g_server)
        g_server = std::make_unique<Server>();
    return *g_server;
}

void BM_NativeToServer(benchmark::State& state)
{
    Server& s = server();
    if (!s.ok) {
        state.SkipWithError("the server did not start");
        return;
    }
    UINT const native = RegisterClipboardFormat("Native");
    for (auto _ : state) {
        if (OleSetData(s.object, native, s.native) != OLE_OK)
            state.SkipWithError("SetData failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSoundBytes));
}
// Real time is used because work done in the server's process does not show in this one's CPU
// time.
BENCHMARK(BM_NativeToServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_NativeFromServer(benchmark::State& state)
{
    Server& s = server();
    if (!s.ok) {
        state.SkipWithError("the server did not start");
        return;
    }
    UINT const native = RegisterClipboardFormat("Native");
    for (auto _ : state) {
        HANDLE data = 0;
        if (OleRequestData(s.object, native, &data) != OLE_OK)
            state.SkipWithError("GetData failed");
        // The caller owns the returned data. Freeing it in the loop is timed too, but keeps five
        // answers of 100 MB from piling up.
        OleFreeData(native, data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSoundBytes));
}
BENCHMARK(BM_NativeFromServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CopyOfTheSameBytes(benchmark::State& state)
{
    // Filling both vectors touches their memory before the loop, which keeps first-use page faults
    // out of the timing.
    std::vector<std::uint8_t> from(kSoundBytes, 1), to(kSoundBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSoundBytes));
}
BENCHMARK(BM_CopyOfTheSameBytes)->Unit(benchmark::kMillisecond);

} // namespace

// When a filter ran only the plain copy, g_server is still empty and the reset does nothing.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server.reset(); // the server is released while the platform is still there
    return 0;
}
