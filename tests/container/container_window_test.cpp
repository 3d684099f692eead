// The container window as a user meets it: pasting from the clipboard, the menu states,
// the list drawn with its pictures, the objects' verbs and notices, and its document
// kept in a file across a restart.
#include "container_fixture.h"

#include "platform/dialog.h"
#include "platform/menu.h"

#include <fstream>

namespace {

using namespace container_test;
using container::ObjectCount;

// Test pictures are filled with this colour, so one pixel read back from the window tells picture
// from background, frame or caption.
constexpr COLORREF kRed = RGB(255, 0, 0);

// The tests act through the container's functions or through window messages, then check up to
// three places: what the container reports, what the fake library in g_fake was given, and the
// texts collected in messages. The class shares its name with the function that returns the
// window, so inside it and the tests that function has to be written container::ContainerWindow().
class ContainerWindow : public Container {
protected:
    // A server's Copy of a sound: Native in a block larger than the image, OwnerLink,
    // ObjectLink when the sound is a file, and its picture.
    void copy_sound(Bytes const& image, std::string const& document, bool with_object_link)
    {
        // The 4000 zero bytes stand for the slack of a rounded-up memory block. A paste has to
        // take the length from the image itself; one that trusted the block's size would store
        // 4000 bytes too many and fail the comparison with the image.
        Bytes native = image;
        native.resize(image.size() + 4000, 0);
        std::vector<std::pair<UINT, Bytes>> formats{{format("Native"), native},
                                                   {format("OwnerLink"), link_data("velmora", document)}};
        // Only the ObjectLink format makes Paste Link possible. Without it the clipboard can still
        // be pasted as an embedded object.
        if (with_object_link)
            formats.emplace_back(format("ObjectLink"), link_data("velmora", document));
        put_on_clipboard(formats, solid_picture(40, 20, kRed));
    }

    UINT menu_state(UINT id) { return GetMenuState(GetMenu(container::ContainerWindow()), id, MF_BYCOMMAND); }
    // Refreshes the menu before reading it, because the flags are only as new as the last update.
    // Use menu_state alone where the test is about whether something else did the refresh.
    bool grayed(UINT id)
    {
        container::UpdateMenuStates();
        return (menu_state(id) & MF_GRAYED) != 0;
    }

    // Takes client coordinates, the same as the bounds of an object. Pump the host first, or the
    // pixel may come from before the last change was painted.
    COLORREF pixel(int x, int y)
    {
        HDC dc = GetDC(container::ContainerWindow());
        COLORREF const colour = GetPixel(dc, x, y);
        ReleaseDC(container::ContainerWindow(), dc);
        return colour;
    }

    // SendMessage returns after the window has handled the command, so results can be checked at
    // once without pumping.
    void command(UINT id) { SendMessage(container::ContainerWindow(), WM_COMMAND, id, 0); }

    std::string path(const char* name) const { return (m_dir / name).string(); }
};

TEST_F(ContainerWindow, StartsUntitledAndTellsTheLibraryItsNames)
{
    EXPECT_EQ(title(), "Velmora Container - Untitled");
    EXPECT_EQ(g_fake.client_name, "Velmora Container");
    EXPECT_EQ(g_fake.document_name, "Untitled");
    EXPECT_EQ(ObjectCount(), 0);
    EXPECT_FALSE(container::IsModified());
}

TEST_F(ContainerWindow, PasteEmbedsTheNativeDataWithItsClassAndPicture)
{
    Bytes const image = wave_image(301);
    copy_sound(image, "/s/door.wav", false);
    ASSERT_TRUE(container::PasteObject());

    ASSERT_EQ(ObjectCount(), 1);
    // The paste also selects the new object and marks the document changed, which later tests
    // depend on when they use a verb or expect the save question right after pasting.
    container::ObjectInfo const info = container::Object(0);
    EXPECT_EQ(info.kind, OleObjectKind::Embedded);
    EXPECT_EQ(info.class_name, "velmora");
    EXPECT_EQ(info.caption, "Embedded sound");
    EXPECT_EQ(container::Selection(), 0);
    EXPECT_TRUE(container::IsModified());
    // The library got the image without the block's slack, and the picture.
    ASSERT_EQ(g_fake.objects.size(), 1u);
    FakeObject const& object = g_fake.objects.begin()->second;
    EXPECT_EQ(object.native, image);
    EXPECT_EQ(object.picture, solid_picture(40, 20, kRed));
    EXPECT_TRUE(messages.empty());
}

TEST_F(ContainerWindow, PasteLinkLinksTheNamedDocument)
{
    copy_sound(wave_image(10), "/home/u/sounds/door.wav", true);
    ASSERT_TRUE(container::PasteLinkObject());
    ASSERT_EQ(ObjectCount(), 1);
    container::ObjectInfo const info = container::Object(0);
    EXPECT_EQ(info.kind, OleObjectKind::Linked);
    EXPECT_EQ(info.link_path, "/home/u/sounds/door.wav");
    EXPECT_EQ(info.caption, "door.wav");
    // A link keeps only the document's path and a picture; the sound data stays in the file it
    // names.
    EXPECT_EQ(info.native_bytes, 0u);
    EXPECT_GT(info.picture_bytes, 6u);
    // Native and OwnerLink are on the clipboard too, so the exact list of calls proves that no
    // embedded object was created on the way to the link.
    EXPECT_EQ(call_names(), std::vector<std::string>{"create_link"});
}

TEST_F(ContainerWindow, PasteRefusesWhatIsNotAnObject)
{
    // Each case offers clipboard contents that lack one thing the chosen paste needs, and link
    // picks Paste Link over Paste. The last case would satisfy Paste, with both Native and
    // OwnerLink, yet must fail here because Paste Link reads ObjectLink only. The three bytes v,
    // e, l have no closing zero, so a reader that does not stop at the block's end would run past
    // it.
    struct Case {
        const char* name;
        std::vector<std::pair<UINT, Bytes>> formats;
        bool link;
    } const cases[] = {
        {"empty clipboard", {}, false},
        {"owner link without native", {{format("OwnerLink"), link_data("velmora", "")}}, false},
        {"native without owner link", {{format("Native"), wave_image(4)}}, false},
        {"owner link with an empty class", {{format("Native"), wave_image(4)}, {format("OwnerLink"), {0, 0, 0, 0}}},
         false},
        {"unterminated owner link", {{format("Native"), wave_image(4)}, {format("OwnerLink"), {'v', 'e', 'l'}}}, false},
        {"object link without a document", {{format("ObjectLink"), link_data("velmora", "")}}, true},
        {"no object link", {{format("Native"), wave_image(4)}, {format("OwnerLink"), link_data("velmora", "/a")}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the comparison below demands exactly one message per refusal
        // and not a growing list.
        messages.clear();
        put_on_clipboard(c.formats);
        EXPECT_FALSE(c.link ? container::PasteLinkObject() : container::PasteObject());
        EXPECT_EQ(messages, std::vector<std::string>{"The Clipboard holds no object to paste."});
    }
    // Checked once after all the cases, since an object added by any of them would still be in the
    // list.
    EXPECT_EQ(ObjectCount(), 0);
    EXPECT_FALSE(container::IsModified());
    // Each refusal leaves the paste early, and each of those paths has to close the clipboard. One
    // left open would keep other programs from using it.
    EXPECT_EQ(GetOpenClipboardWindow(), 0) << "the clipboard was left open";
}

TEST_F(ContainerWindow, PasteReportsABusyClipboardAndALibraryRefusal)
{
    copy_sound(wave_image(10), "", false);
    // A second window holds the clipboard open while the paste runs. The data on it is good, so
    // the failure can only come from not being able to open it.
    HWND other = CreateWindow("STATIC", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
    ASSERT_TRUE(OpenClipboard(other));
    EXPECT_FALSE(container::PasteObject());
    CloseClipboard();
    DestroyWindow(other);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("another application is using the Clipboard"), std::string::npos);

    // The clipboard is free again and still holds the sound, so this paste gets as far as the
    // library, which refuses to create the object. The container must then add nothing to its
    // list.
    g_fake.fail_creates = OLE_ERROR_MEMORY;
    EXPECT_FALSE(container::PasteObject());
    EXPECT_EQ(messages.back(), "The object could not be created.");
    EXPECT_EQ(ObjectCount(), 0);
}

TEST_F(ContainerWindow, TheDroppedPictureTriggersPasteThroughTheEditMenu)
{
    // A drop looks for the "&Edit" popup and its item whose first word is "&Paste", and
    // posts that item's command.
    HMENU bar = GetMenu(container::ContainerWindow());
    char text[64] = {};
    GetMenuString(bar, 1, text, sizeof text, MF_BYPOSITION);
    ASSERT_STREQ(text, "&Edit");
    HMENU edit = GetSubMenu(bar, 1);
    GetMenuString(edit, 0, text, sizeof text, MF_BYPOSITION);
    ASSERT_STREQ(text, "&Paste");

    // ObjectLink is offered as well, so the Embedded kind checked at the end shows that Paste
    // prefers embedding even when a link is possible.
    copy_sound(wave_image(64), "/s/a.wav", true);
    // The command is posted, not sent, so nothing is pasted until the host is pumped.
    PostMessage(container::ContainerWindow(), WM_COMMAND, GetMenuItemID(edit, 0), 0);
    host.pump();
    ASSERT_EQ(ObjectCount(), 1);
    EXPECT_EQ(container::Object(0).kind, OleObjectKind::Embedded);
}

TEST_F(ContainerWindow, EditItemsAreGrayedWhenTheyCannotApply)
{
    using container::IDM_DELETE, container::IDM_EDITSOUND, container::IDM_PASTE, container::IDM_PASTELINK,
        container::IDM_PLAY, container::IDM_UPDATELINK, container::IDM_INSERTOBJECT;
    // At the start the clipboard is empty and nothing is selected, which grays both pastes and all
    // the commands that need an object. Insert Object needs neither and stays enabled.
    EXPECT_TRUE(grayed(IDM_PASTE));
    EXPECT_TRUE(grayed(IDM_PASTELINK));
    for (UINT id : {IDM_PLAY, IDM_EDITSOUND, IDM_UPDATELINK, IDM_DELETE})
        EXPECT_TRUE(grayed(id)) << id;
    EXPECT_FALSE(grayed(IDM_INSERTOBJECT));

    put_on_clipboard({{format("Native"), wave_image(4)}});
    EXPECT_TRUE(grayed(IDM_PASTE)) << "Native alone is not an object";

    copy_sound(wave_image(4), "", false);
    EXPECT_FALSE(grayed(IDM_PASTE));
    EXPECT_TRUE(grayed(IDM_PASTELINK));
    // Pasting selects the new object, and that selection is what enables Play, Edit and Delete.
    ASSERT_TRUE(container::PasteObject());
    EXPECT_FALSE(grayed(IDM_PLAY));
    EXPECT_FALSE(grayed(IDM_EDITSOUND));
    EXPECT_FALSE(grayed(IDM_DELETE));
    EXPECT_TRUE(grayed(IDM_UPDATELINK)) << "an embedded object has no link";

    copy_sound(wave_image(4), "/s/b.wav", true);
    EXPECT_FALSE(grayed(IDM_PASTELINK));
    // The new link becomes the selection in place of the embedded object, so Update Link is now
    // allowed.
    ASSERT_TRUE(container::PasteLinkObject());
    EXPECT_FALSE(grayed(IDM_UPDATELINK));

    // The menu is brought up to date as the Edit popup opens.
    container::Select(-1);
    // The message carries the popup's handle and its position in the bar, 1, the same position
    // GetSubMenu is asked for.
    SendMessage(container::ContainerWindow(), WM_INITMENUPOPUP,
                reinterpret_cast<WPARAM>(GetSubMenu(GetMenu(container::ContainerWindow()), 1)), 1);
    // Reads the flag with menu_state because grayed would refresh the menu itself and pass even if
    // opening the popup did nothing.
    EXPECT_TRUE(menu_state(IDM_PLAY) & MF_GRAYED);
}

TEST_F(ContainerWindow, TheListShowsPicturesScaledBoxesAndTheSelection)
{
    copy_sound(wave_image(4), "", false);
    ASSERT_TRUE(container::PasteObject());
    // An object whose picture cannot be read gets a framed box with its class name.
    put_on_clipboard({{format("Native"), wave_image(4)}, {format("OwnerLink"), link_data("velmora", "")}});
    // This clipboard has no picture format, so the object is created with no picture bytes and the
    // list has to draw its fallback box.
    ASSERT_TRUE(container::PasteObject());
    ASSERT_EQ(container::Object(1).picture_bytes, 0u);
    container::Select(0);
    host.pump();

    RECT const first = container::Object(0).bounds;
    RECT const second = container::Object(1).bounds;
    // 40 x 20 pixels at 96 dpi, with the caption under it.
    EXPECT_EQ(first.right - first.left >= 40, true);
    EXPECT_GT(first.bottom - first.top, 20);
    EXPECT_GT(second.top, first.bottom);
    // The picture starts at the top left corner of the bounds and covers x 0 to 39 and y 0 to 19.
    // So (20, 10) is its middle, (39, 19) its last pixel, and x 41 is already beside it. A picture
    // drawn at the wrong scale would fail one of the last two checks.
    EXPECT_EQ(pixel(first.left + 20, first.top + 10), kRed);
    EXPECT_EQ(pixel(first.left + 39, first.top + 19), kRed);
    EXPECT_NE(pixel(first.left + 41, first.top + 10), kRed);
    EXPECT_EQ(pixel(second.left, second.top), RGB(0, 0, 0)) << "the plain box's frame";
    // The selection frame is drawn outside the bounds, 4 pixels to the left, so it does not cover
    // the object's picture.
    EXPECT_EQ(pixel(first.left - 4, first.top), RGB(0, 0, 0)) << "the selection frame";
    EXPECT_NE(pixel(second.left - 4, second.top), RGB(0, 0, 0)) << "only the selected object is framed";

    // A click selects, a click beside every object selects nothing.
    host.click(platform::host::HeadlessHost::at(container::ContainerWindow(), second.left + 5, second.top + 5));
    host.pump();
    EXPECT_EQ(container::Selection(), 1);
    // This point lies beside the objects, and clicking there clears the selection, reported as -1.
    host.click(platform::host::HeadlessHost::at(container::ContainerWindow(), 350, 400));
    host.pump();
    EXPECT_EQ(container::Selection(), -1);
}

TEST_F(ContainerWindow, AListTallerThanTheWindowScrolls)
{
    HWND window = container::ContainerWindow();
    // Twelve objects are meant to be taller than the window; the assertion further down stops the
    // test if a larger window or smaller items ever make them fit.
    for (int i = 0; i < 12; ++i) {
        copy_sound(wave_image(4), "", false);
        ASSERT_TRUE(container::PasteObject());
    }
    host.pump();
    RECT client{};
    GetClientRect(window, &client);
    // The object pasted last is scrolled into view.
    EXPECT_LE(container::Object(11).bounds.bottom, client.bottom);
    // The pastes have scrolled the list down, so it goes back to the top first. The top of object
    // 0 recorded here is the unscrolled position that later positions are measured against.
    SendMessage(window, WM_VSCROLL, SB_TOP, 0);
    int const top = container::Object(0).bounds.top;
    ASSERT_GT(container::Object(11).bounds.bottom, client.bottom) << "the test needs a list taller than the window";

    SendMessage(window, WM_VSCROLL, SB_BOTTOM, 0);
    host.pump();
    // The bounds move with the scrolling, so the distance object 0 has travelled up is the scroll
    // offset. If its top went from 10 to -190, the shift would be 200.
    int const shift = top - container::Object(0).bounds.top;
    EXPECT_GT(shift, 0);
    EXPECT_LE(container::Object(11).bounds.bottom, client.bottom);
    // A click lands on what is shown there now.
    RECT const last = container::Object(11).bounds;
    host.click(platform::host::HeadlessHost::at(window, last.left + 5, last.top + 5));
    host.pump();
    EXPECT_EQ(container::Selection(), 11);

    SendMessage(window, WM_VSCROLL, SB_LINEUP, 0);
    // One line up takes 16 pixels off the offset: a shift of 200 becomes 184.
    EXPECT_EQ(top - container::Object(0).bounds.top, shift - 16);
    SendMessage(window, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(container::Object(0).bounds.top, top);
}

TEST_F(ContainerWindow, VerbsGoToTheSelectedObject)
{
    copy_sound(wave_image(4), "", false);
    ASSERT_TRUE(container::PasteObject());
    LHCLIENTOBJ const handle = container::Object(0).handle;
    RECT const bounds = container::Object(0).bounds;
    host.pump();

    // A double click has to play the object, as the first activation recorded below with verb 0
    // and no window shown.
    host.double_click(platform::host::HeadlessHost::at(container::ContainerWindow(), bounds.left + 5, bounds.top + 5));
    host.pump();
    command(container::IDM_EDITSOUND);
    command(container::IDM_PLAY);
    std::vector<Call> activations;
    // The fake records other calls too, so the activations are picked out, in order: the double
    // click, Edit, then Play. Only Edit, verb 1, asks for the server's window to be shown.
    for (const auto& call : g_fake.calls)
        if (call.name == "activate")
            activations.push_back(call);
    ASSERT_EQ(activations.size(), 3u);
    EXPECT_EQ(activations[0].object, handle);
    EXPECT_EQ(activations[0].verb, 0u);
    EXPECT_EQ(activations[0].show, FALSE);
    EXPECT_EQ(activations[1].verb, 1u);
    EXPECT_EQ(activations[1].show, TRUE);
    EXPECT_EQ(activations[2].verb, 0u);

    // A failure to start the server is reported twice, as the returned code and as a message to
    // the user.
    g_fake.fail_activate = OLE_ERROR_LAUNCH;
    EXPECT_EQ(container::ActivateSelected(container::kVerbPlay, FALSE), OLE_ERROR_LAUNCH);
    EXPECT_EQ(messages, std::vector<std::string>{"The object's program could not be started."});

    container::Select(-1);
    // With nothing selected there is no object to pass to the library, and the caller gets
    // OLE_ERROR_OBJECT.
    EXPECT_EQ(container::ActivateSelected(container::kVerbPlay, FALSE), OLE_ERROR_OBJECT);
}

TEST_F(ContainerWindow, NoticesBringTheObjectsDataAndKeepItWhenTheServerIsLost)
{
    copy_sound(wave_image(4), "", false);
    ASSERT_TRUE(container::PasteObject());
    // Saving clears the changed flag that the paste set, so the flag seen after the notice can
    // only come from the notice.
    ASSERT_TRUE(container::SaveDocument(path("a.vcn").c_str()));
    ASSERT_FALSE(container::IsModified());
    LHCLIENTOBJ const handle = container::Object(0).handle;
    // A reference into the fake, so changing its native data and picture plays the part of a
    // server editing the object.
    FakeObject& object = g_fake.objects[handle];

    Bytes const edited = wave_image(999, 200);
    object.native = edited;
    object.picture = solid_picture(10, 10, RGB(0, 0, 255));
    // The test calls the callback the container gave the library. The notice carries no data; the
    // container has to fetch the new native data and picture from the library in answer to it.
    object.notify(object.context, handle, OLE_SAVED);
    EXPECT_TRUE(container::IsModified());
    EXPECT_EQ(container::Object(0).native_bytes, edited.size());
    host.pump();
    RECT const bounds = container::Object(0).bounds;
    EXPECT_EQ(pixel(bounds.left + 5, bounds.top + 5), RGB(0, 0, 255));

    // The callback only arranges for the message, which appears once the host is pumped. So the
    // notice returns to the library before the user is asked to answer anything.
    object.notify(object.context, handle, OLE_CONNECTION_LOST);
    EXPECT_TRUE(messages.empty()) << "the message waits for the window's own turn";
    host.pump();
    EXPECT_EQ(messages, std::vector<std::string>{
                            "The sound's program ended unexpectedly. The object keeps the data it last received."});
    ASSERT_EQ(ObjectCount(), 1);
    // The stored data is the edited version and not the one first pasted, so losing the server
    // costs nothing already received.
    EXPECT_EQ(container::StoredObjects()[0].native, edited);

    // Notices for objects the container no longer holds are ignored.
    object.notify(object.context, handle + 100, OLE_SAVED);
}

TEST_F(ContainerWindow, UpdateLinkAndDeleteReachTheLibrary)
{
    copy_sound(wave_image(4), "/s/c.wav", true);
    ASSERT_TRUE(container::PasteLinkObject());
    LHCLIENTOBJ const handle = container::Object(0).handle;
    // Changed behind the container's back and without a notice, so the new picture can reach the
    // stored object only if Update Link fetches it.
    g_fake.objects[handle].picture = solid_picture(8, 8, kRed);
    EXPECT_EQ(container::UpdateSelected(), OLE_OK);
    EXPECT_EQ(container::StoredObjects()[0].picture, solid_picture(8, 8, kRed));

    command(container::IDM_DELETE);
    EXPECT_EQ(ObjectCount(), 0);
    EXPECT_EQ(container::Selection(), -1);
    // The whole life of a linked object in library calls. Delete has to release it, or the library
    // would go on holding an object the container has forgotten.
    EXPECT_EQ(call_names(), (std::vector<std::string>{"create_link", "update", "release"}));
}

TEST_F(ContainerWindow, AnEmbeddedSoundSurvivesARestart)
{
    Bytes const image = wave_image(777, 90);
    copy_sound(image, "", false);
    ASSERT_TRUE(container::PasteObject());
    copy_sound(wave_image(4), "/s/d.wav", true);
    ASSERT_TRUE(container::PasteLinkObject());
    std::string const file = path("kept.vcn");
    ASSERT_TRUE(container::SaveDocument(file.c_str()));
    EXPECT_EQ(title(), "Velmora Container - kept.vcn");
    EXPECT_EQ(g_fake.document_name, file);
    // Copied before the container stops, to compare with what comes back from the file.
    std::vector<container::StoredObject> const saved = container::StoredObjects();

    // Quit: every object is released; start again with the file.
    container::StopContainer();
    host.pump();
    EXPECT_TRUE(g_fake.objects.empty());
    // The windows and the fake library both start afresh, so nothing can survive in memory and
    // whatever is found later was read from the file.
    platform::test::ResetWindowManager();
    g_fake = FakeLibrary{};
    ASSERT_TRUE(container::StartContainer(instance, SW_SHOWNORMAL));
    ASSERT_TRUE(container::OpenDocument(file.c_str()));
    EXPECT_EQ(title(), "Velmora Container - kept.vcn");
    EXPECT_FALSE(container::IsModified());
    ASSERT_EQ(ObjectCount(), 2);
    EXPECT_EQ(container::Object(0).kind, OleObjectKind::Embedded);
    EXPECT_EQ(container::Object(1).link_path, "/s/d.wav");

    // The server that is started for it gets the native data and picture saved.
    ASSERT_EQ(container::Selection(), 0);
    EXPECT_EQ(container::ActivateSelected(container::kVerbPlay, FALSE), OLE_OK);
    FakeObject const& reborn = g_fake.objects[container::Object(0).handle];
    EXPECT_EQ(reborn.native, image);
    EXPECT_EQ(reborn.picture, saved[0].picture);
    // Without this check, two empty pictures would pass the comparison above.
    EXPECT_FALSE(reborn.picture.empty());
    EXPECT_EQ(g_fake.objects[container::Object(1).handle].path, "/s/d.wav");
}

TEST_F(ContainerWindow, ObjectsTheLibraryRefusesAtOpenStayInTheDocument)
{
    copy_sound(wave_image(50), "", false);
    ASSERT_TRUE(container::PasteObject());
    std::string const file = path("refused.vcn");
    ASSERT_TRUE(container::SaveDocument(file.c_str()));
    // The refusal hits only the creation of objects. The file itself is good, so opening still
    // succeeds and the object stays in the list.
    g_fake.fail_creates = OLE_ERROR_CONNECTION;
    ASSERT_TRUE(container::OpenDocument(file.c_str()));
    ASSERT_EQ(ObjectCount(), 1);
    // A handle of 0 marks an object the container keeps but the library does not hold.
    EXPECT_EQ(container::Object(0).handle, 0u);
    // Activating such an object tries to create it first, so the library's refusal comes back as
    // the result and as the message.
    EXPECT_EQ(container::ActivateSelected(container::kVerbPlay, FALSE), OLE_ERROR_CONNECTION);
    EXPECT_EQ(messages, std::vector<std::string>{"The object's program cannot be reached."});

    // Saved again, the object is still whole; once the library takes it, it plays.
    std::filesystem::remove(file);
    // The old file was just removed, so the object read back next must have been written by this
    // save, from data the container kept although the library had refused it.
    command(container::IDM_SAVE); // to the document's own file, without asking
    ASSERT_EQ(container::ReadContainerFile(file).decoded.objects.size(), 1u);
    g_fake.fail_creates = OLE_OK;
    // The creation is tried again now and succeeds; after it the object has a handle, and the
    // library holds the native data that was kept.
    EXPECT_EQ(container::ActivateSelected(container::kVerbPlay, FALSE), OLE_OK);
    EXPECT_EQ(g_fake.objects[container::Object(0).handle].native, wave_image(50));
}

TEST_F(ContainerWindow, ADamagedFileIsRefusedAndTheDocumentKept)
{
    copy_sound(wave_image(4), "", false);
    ASSERT_TRUE(container::PasteObject());
    std::string const file = path("bad.vcn");
    std::ofstream(file, std::ios::binary) << "RIFF\x10\0\0\0VCONvhdr";
    answer = IDNO; // do not save the changes first
    EXPECT_FALSE(container::OpenDocument(file.c_str()));
    // The order matters: the question comes before the file is read, and answering No must not yet
    // discard the document, because the file may still turn out to be unusable.
    EXPECT_EQ(messages, (std::vector<std::string>{"Save changes?",
                                                  "The file is not a container file, or it is damaged."}));
    EXPECT_EQ(ObjectCount(), 1);
    EXPECT_EQ(title(), "Velmora Container - Untitled");

    messages.clear();
    // The document still has unsaved changes, so only the last message is compared.
    EXPECT_FALSE(container::OpenDocument(path("missing.vcn").c_str()));
    EXPECT_EQ(messages.back(), "Cannot open file.");
}

TEST_F(ContainerWindow, UnsavedChangesAreAskedAboutBeforeTheyAreLost)
{
    copy_sound(wave_image(4), "", false);
    ASSERT_TRUE(container::PasteObject());
    HWND window = container::ContainerWindow();

    // Cancel has to stop both closing the window and starting a new document, and each of them
    // asks once.
    answer = IDCANCEL;
    SendMessage(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(container::NewDocument());
    EXPECT_EQ(ObjectCount(), 1);
    EXPECT_EQ(messages, (std::vector<std::string>{"Save changes?", "Save changes?"}));
    // The low four bits of a message box style hold its set of buttons; the icon and default
    // button flags above them are masked off.
    EXPECT_EQ(styles[0] & 0x0F, MB_YESNOCANCEL);

    answer = IDNO;
    EXPECT_TRUE(container::NewDocument());
    EXPECT_EQ(ObjectCount(), 0);
    EXPECT_FALSE(container::IsModified());

    // A new object whose server has sent nothing yet has nothing to store; saving says so.
    ASSERT_TRUE(container::InsertObject());
    EXPECT_EQ(call_names().back(), "create");
    EXPECT_EQ(container::Object(0).class_name, "velmora");
    messages.clear();
    // The next box only informs, so it is answered with OK. SaveDocument still succeeds, although
    // the file is written without the object.
    answer = IDOK;
    ASSERT_TRUE(container::SaveDocument(path("new.vcn").c_str()));
    EXPECT_EQ(messages, std::vector<std::string>{"The object has no data yet, so it is not stored in the file."});
    EXPECT_TRUE(container::ReadContainerFile(path("new.vcn")).decoded.objects.empty());

    // Yes saves to the document's file, then the window closes.
    g_fake.objects.begin()->second.native = wave_image(12);
    // The object now has data, and the notice marks the document changed again, so closing will
    // ask.
    g_fake.objects.begin()->second.notify(nullptr, g_fake.objects.begin()->first, OLE_SAVED);
    answer = IDYES;
    SendMessage(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    // The file held no object before, so the one found now was written by the Yes on closing.
    EXPECT_EQ(container::ReadContainerFile(path("new.vcn")).decoded.objects.size(), 1u);
}

TEST_F(ContainerWindow, TheLibraryKeepsWhatThePasteGaveIt)
{
    // Pasting and reopening need no server, so the real library can take the objects.
    container::SetOleClientCalls(nullptr);
    Bytes const image = wave_image(123, 77);
    copy_sound(image, "", false);
    ASSERT_TRUE(container::PasteObject()) << (messages.empty() ? "" : messages[0]);
    // The real library is asked directly, since g_fake takes no part in this test. The result must
    // again be the image without the slack.
    EXPECT_EQ(OleQueryNative(container::Object(0).handle), image);
    EXPECT_EQ(OleQueryClass(container::Object(0).handle), "velmora");
    std::string const file = path("real.vcn");
    ASSERT_TRUE(container::SaveDocument(file.c_str()));
    // The document was saved just before, so it opens without a question.
    ASSERT_TRUE(container::OpenDocument(file.c_str()));
    ASSERT_EQ(ObjectCount(), 1);
    EXPECT_EQ(OleQueryNative(container::Object(0).handle), image);
    EXPECT_EQ(OleQueryPicture(container::Object(0).handle), solid_picture(40, 20, kRed));
    // Stopped while the real library is still in place, so the handles it made are released by it
    // and not passed to the fake. Only then do the fake calls go back in.
    container::StopContainer();
    container::SetOleClientCalls(&kFakeCalls);
}

} // namespace
