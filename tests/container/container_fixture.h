/*
 * Runs the container against an in-memory object library and gives tests builders for the bytes
 * they feed it. The fixture installs kFakeCalls and a message sink before it starts the container,
 * whose library calls then read and change g_fake. Create calls add records under fresh handles,
 * later calls look them up, and tests inspect the call log or use a record's stored callback.
 * Because g_fake is shared by the whole program, SetUp replaces it each time, and TearDown stops
 * the container before the fakes are taken out.
 */
#pragma once
// The container started on the headless host with an embedding library of the test's
// own: objects are records in a table, every call is logged, and the notices a server
// would send are raised by the test. Pictures are converted by the real library. Messages go to a sink that records them and gives
// the answer the test chose.

#include "container/container.h"
#include "container/module.h"
#include "platform/clipboard.h"
#include "platform/gdi.h"
#include "platform/host.h"
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace container_test {

using Bytes = std::vector<std::uint8_t>;

struct FakeObject {
    OleObjectKind kind = OleObjectKind::Embedded;
    std::string class_name;
    std::string path;
    Bytes native;
    Bytes picture;
    // Kept with its context exactly as the create call gave them, so a test can call it as a
    // server would.
    OLENOTIFYPROC notify = nullptr;
    void* context = nullptr;
};

// Fields that a call does not use keep their zero defaults, so an update or release has verb 0 and
// show FALSE.
struct Call {
    std::string name;
    LHCLIENTOBJ object = 0;
    UINT verb = 0;
    BOOL show = FALSE;
};

// The fake library's state; one at a time, reset by the fixture.
struct FakeLibrary {
    std::map<LHCLIENTOBJ, FakeObject> objects;
    std::vector<Call> calls;
    // Handles count up from 1 and are not reused after a release, so a stale handle stays unknown
    // and 0 never names an object.
    LHCLIENTOBJ next = 1;
    OLESTATUS fail_creates = OLE_OK;   // what every create returns when not OLE_OK
    OLESTATUS fail_activate = OLE_OK;
    std::string client_name, document_name;
};

inline FakeLibrary g_fake;

// Shared by the three create calls. A forced failure returns before anything is changed: no
// record, no log entry, and *handle is left as it was.
inline OLESTATUS fake_add(FakeObject object, LHCLIENTOBJ* handle, const char* call)
{
    if (g_fake.fail_creates != OLE_OK)
        return g_fake.fail_creates;
    *handle = g_fake.next++;
    g_fake.objects[*handle] = std::move(object);
    g_fake.calls.push_back({call, *handle});
    return OLE_OK;
}

// The entries are matched to OleClientCalls by position, so their order must follow that struct.
// The last three are the real library's functions.
inline const container::OleClientCalls kFakeCalls{
    [](const char* client, const char* document) {
        g_fake.client_name = client;
        g_fake.document_name = document;
    },
    [](const char* class_name, OLENOTIFYPROC notify, void* context, LHCLIENTOBJ* object) {
        return fake_add(FakeObject{OleObjectKind::Embedded, class_name, {}, {}, {}, notify, context}, object, "create");
    },
    [](const char* class_name, Bytes native, Bytes picture, OLENOTIFYPROC notify, void* context, LHCLIENTOBJ* object) {
        return fake_add(FakeObject{OleObjectKind::Embedded, class_name, {}, std::move(native), std::move(picture),
                                   notify, context},
                        object, "create_from_data");
    },
    [](const char* class_name, const char* path, Bytes picture, OLENOTIFYPROC notify, void* context,
       LHCLIENTOBJ* object) {
        return fake_add(FakeObject{OleObjectKind::Linked, class_name, path, {}, std::move(picture), notify, context},
                        object, "create_link");
    },
    [](LHCLIENTOBJ object, UINT verb, BOOL show) {
        // Logged before the forced failure is checked, so a failed activation still appears in the
        // log, unlike a failed create.
        g_fake.calls.push_back({"activate", object, verb, show});
        if (g_fake.fail_activate != OLE_OK)
            return g_fake.fail_activate;
        return g_fake.objects.count(object) ? OLE_OK : OLE_ERROR_OBJECT;
    },
    [](LHCLIENTOBJ object) {
        g_fake.calls.push_back({"update", object});
        return g_fake.objects.count(object) ? OLE_OK : OLE_ERROR_OBJECT;
    },
    [](LHCLIENTOBJ object) {
        g_fake.calls.push_back({"release", object});
        // erase returns 1 or 0, so releasing the same handle twice gives OLE_ERROR_OBJECT the
        // second time.
        return g_fake.objects.erase(object) ? OLE_OK : OLE_ERROR_OBJECT;
    },
    [](LHCLIENTOBJ object) { return g_fake.objects.count(object) ? g_fake.objects[object].native : Bytes{}; },
    [](LHCLIENTOBJ object) { return g_fake.objects.count(object) ? g_fake.objects[object].picture : Bytes{}; },
    [](LHCLIENTOBJ object) { return g_fake.objects.count(object) ? g_fake.objects[object].path : std::string{}; },
    OlePictureToBytes,
    OlePictureFromBytes,
    OleFreeData,
};

// A picture of `width` x `height` pixels filled with `colour`, as picture bytes.
inline Bytes solid_picture(int width, int height, COLORREF colour)
{
    HDC dc = CreateMetaFile(nullptr);
    SetWindowOrg(dc, 0, 0);
    SetWindowExt(dc, width, height);
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ old = SelectObject(dc, brush);
    PatBlt(dc, 0, 0, width, height, PATCOPY);
    // The old brush goes back first, because a brush must not be deleted while it is selected.
    SelectObject(dc, old);
    DeleteObject(brush);
    HMETAFILE metafile = CloseMetaFile(dc);
    HGLOBAL bits = GetMetaFileBits(metafile);
    // Converts pixels at 96 per inch to hundredths of a millimetre: 96 pixels give 2540, and 10
    // give 264 after rounding down. The result must fit 16 bits, so sizes above 1238 pixels do not
    // work.
    auto const x_ext = static_cast<std::int16_t>(width * 2540 / 96);
    auto const y_ext = static_cast<std::int16_t>(height * 2540 / 96);
    // These six bytes, the mapping mode and the two extents, go in front of the metafile bits.
    std::int16_t const head[3] = {MM_ANISOTROPIC, x_ext, y_ext};
    Bytes bytes(reinterpret_cast<const std::uint8_t*>(head), reinterpret_cast<const std::uint8_t*>(head) + 6);
    auto const* data = static_cast<const std::uint8_t*>(GlobalLock(bits));
    // The bits are copied before the block is unlocked and freed, so the result owns its data.
    bytes.insert(bytes.end(), data, data + GlobalSize(bits));
    GlobalUnlock(bits);
    GlobalFree(bits);
    return bytes;
}

// A small RIFF WAVE image: 8-bit mono 8000 Hz with `samples` samples.
inline Bytes wave_image(std::size_t samples, std::uint8_t value = 128)
{
    auto le32 = [](Bytes& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    Bytes data_chunk{'d', 'a', 't', 'a'};
    le32(data_chunk, static_cast<std::uint32_t>(samples));
    // The default value 128 is the midpoint of unsigned 8-bit samples, which is silence.
    data_chunk.insert(data_chunk.end(), samples, value);
    if (samples & 1)
        data_chunk.push_back(0);
    Bytes const fmt{'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0};
    Bytes image{'R', 'I', 'F', 'F'};
    // Counts "WAVE", the 24-byte format chunk and the data chunk with its pad. Three samples give
    // 4 + 24 + 12 = 40 for an image of 48 bytes, while the data chunk itself still stores 3.
    le32(image, static_cast<std::uint32_t>(4 + fmt.size() + data_chunk.size()));
    image.insert(image.end(), {'W', 'A', 'V', 'E'});
    image.insert(image.end(), fmt.begin(), fmt.end());
    image.insert(image.end(), data_chunk.begin(), data_chunk.end());
    return image;
}

// Link data: class, document, item, each zero-terminated, and one more zero.
inline Bytes link_data(const std::string& class_name, const std::string& document)
{
    Bytes bytes(class_name.begin(), class_name.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), document.begin(), document.end());
    // The three zeros end the document, stand for an empty item and close the list: "a" and "b"
    // give a 0 b 0 0 0.
    bytes.insert(bytes.end(), {0, 0, 0});
    return bytes;
}

class Container : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/velmora-container-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_dir = name;
        platform::test::ResetWindowManager();
        platform::test::ResetClipboard();
        g_fake = FakeLibrary{};
        container::SetOleClientCalls(&kFakeCalls);
        // The sink captures this fixture and reads `answer` at each message, so a test can change
        // the reply between steps. TearDown must clear it, or it would point at a destroyed
        // object.
        container::SetMessageSink([this](const std::string& text, UINT style) {
            messages.push_back(text);
            styles.push_back(style);
            return answer;
        });
        instance = container::RegisterContainerModule("");
        ASSERT_NE(instance, 0);
        ASSERT_TRUE(container::StartContainer(instance, SW_SHOWNORMAL));
        host.pump();
    }

    void TearDown() override
    {
        // Stopped while the fake calls and the sink are still in place, so whatever it calls on
        // the way out reaches them.
        container::StopContainer();
        host.pump();
        platform::test::ResetClipboard();
        platform::test::ResetWindowManager();
        container::SetMessageSink({});
        container::SetOleClientCalls(nullptr);
        std::filesystem::remove_all(m_dir);
    }

    // Fills the clipboard as a server's Copy would: each format given, with data.
    void put_on_clipboard(std::vector<std::pair<UINT, Bytes>> const& formats, Bytes const& picture = {})
    {
        HWND window = container::ContainerWindow();
        ASSERT_TRUE(OpenClipboard(window));
        EmptyClipboard();
        for (auto const& [format, bytes] : formats) {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(bytes.size()));
            std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
            GlobalUnlock(block);
            // The clipboard owns the block from here on, so it is not freed.
            SetClipboardData(format, block);
        }
        if (!picture.empty())
            SetClipboardData(CF_METAFILEPICT, OlePictureFromBytes(picture.data(), picture.size()));
        CloseClipboard();
    }

    static UINT format(const char* name) { return RegisterClipboardFormat(name); }

    std::string title()
    {
        // Holds 255 characters and the closing zero, so a longer title comes back cut.
        char text[256] = {};
        GetWindowText(container::ContainerWindow(), text, sizeof text);
        return text;
    }

    // Names only, in the order the calls were made, for comparing a whole sequence at once.
    std::vector<std::string> call_names() const
    {
        std::vector<std::string> names;
        for (auto const& call : g_fake.calls)
            names.push_back(call.name);
        return names;
    }

    // A member, so it exists before SetUp starts the container and lasts until after TearDown has
    // pumped the final messages.
    platform::host::HeadlessHost host{1024, 768};
    HINSTANCE instance = 0;
    std::filesystem::path m_dir;
    std::vector<std::string> messages;
    // Filled together with messages: the same index in both belongs to one message.
    std::vector<UINT> styles;
    int answer = IDOK;
};

} // namespace container_test
