// The resource model: the compiler of the readable files and the look-ups.
#include "platform/kernel.h"
#include "platform/resource.h"
#include "resources/module_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<platform::ResourceFile> files_of(std::span<const resources::ResourceText> texts)
{
    std::vector<platform::ResourceFile> files;
    for (auto const& t : texts)
        files.push_back({t.name, t.text});
    return files;
}

// The tests below rely on the exact numbers, names and rows in this text, so change them together.
// It holds at least one entry of each kind they look up.
constexpr char kSample[] = R"(# a sample module
7 "seven"
8 "tab\tand \"quotes\""
MENU Main
POPUP "&File"
    ITEM 100 "&New" GRAYED
    SEPARATOR
    POPUP "&More"
        ITEM 101 "&Deep" CHECKED
    END
END
END
ACCELERATORS Keys
    F12 101 CONTROL
    DELETE 117
END
DIALOG 254 1 2 30 40
STYLE WS_CHILD | DS_MODALFRAME | 0x100
FONT 8 "Helv"
CONTROL "button" 1 "OK" 3 4 5 6 WS_TABSTOP | BS_DEFPUSHBUTTON
END
BITMAP Thumb 3 2
012
f9a
END
CURSOR 5 2 2 1 0
.0
~f
END
)";

HINSTANCE sample()
{
    // Registered on first use and kept for the process, so the tests share one module whichever of
    // them runs first.
    static HINSTANCE const instance = [] {
        platform::ResourceFile const file{"sample.txt", kSample};
        return platform::RegisterModule("resource-sample", "", {&file, 1});
    }();
    return instance;
}

TEST(Resources, StringsAreLookedUpByNumberAndCutToTheBuffer)
{
    ASSERT_NE(sample(), 0);
    // Exactly large enough for "seven" and its terminator.
    char buffer[6];
    EXPECT_EQ(LoadString(sample(), 7, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "seven");
    // The size includes the terminator, so a limit of 4 leaves three characters and cuts the
    // string before the tab.
    EXPECT_EQ(LoadString(sample(), 8, buffer, 4), 3);
    EXPECT_STREQ(buffer, "tab");
    // A missing string returns 0 and also empties the buffer, so the old text does not survive.
    EXPECT_EQ(LoadString(sample(), 9, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    char big[64];
    LoadString(sample(), 8, big, sizeof big);
    // The escapes in the file have become a real tab and plain quotes.
    EXPECT_STREQ(big, "tab\tand \"quotes\"");
}

TEST(Resources, NamesMatchWithoutCaseAndNumbersMatchAsNumbers)
{
    auto const* menu = platform::res::FindMenu(sample(), "MAIN");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 1u);
    auto const& file = menu->items[0];
    EXPECT_EQ(file.text, "&File");
    // The separator and the nested popup count as items next to the ordinary one, in file order.
    ASSERT_EQ(file.items.size(), 3u);
    EXPECT_EQ(file.items[0].flags, MF_GRAYED);
    EXPECT_EQ(file.items[1].flags, MF_SEPARATOR);
    EXPECT_EQ(file.items[2].items.at(0).flags, MF_CHECKED);

    auto const* keys = platform::res::FindAccelerators(sample(), "keys");
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->size(), 2u);
    EXPECT_EQ((*keys)[0].key, VK_F12);
    EXPECT_EQ((*keys)[0].flags, FVIRTKEY | FCONTROL);
    EXPECT_EQ((*keys)[1].command, 117);

    HRSRC const by_number = FindResource(sample(), MAKEINTRESOURCE(254), RT_DIALOG);
    EXPECT_NE(by_number, 0);
    // "#254" is the text form of the number 254 and must find the same resource. "254x" is no
    // number, and no dialog has that name.
    EXPECT_EQ(FindResource(sample(), "#254", RT_DIALOG), by_number);
    EXPECT_EQ(FindResource(sample(), "254x", RT_DIALOG), 0);
    auto const* dialog = platform::res::DialogOf(by_number);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->style, WS_CHILD | DS_MODALFRAME | 0x100);
    EXPECT_EQ(dialog->font_face, "Helv");
    ASSERT_EQ(dialog->controls.size(), 1u);
    // The 1 is the value of BS_DEFPUSHBUTTON, which the file gives by name.
    EXPECT_EQ(dialog->controls[0].style, WS_TABSTOP | 1u);
    HGLOBAL block = LoadResource(sample(), by_number);
    ASSERT_NE(block, 0);
    // The loaded block is the resource's readable text with a terminator, and its reported size
    // leaves the terminator out.
    EXPECT_EQ(std::strncmp(static_cast<char const*>(LockResource(block)), "DIALOG 254", 10), 0);
    EXPECT_EQ(SizeofResource(sample(), by_number), std::strlen(static_cast<char const*>(LockResource(block))));
    FreeResource(block);

    HBITMAP bitmap = LoadBitmap(sample(), "thumb");
    ASSERT_NE(bitmap, 0);
    HDC dc = CreateCompatibleDC(0);
    // Pixels are read through a device context. The old bitmap goes back in before the clean-up,
    // because a bitmap still selected cannot be deleted.
    HGDIOBJ old = SelectObject(dc, bitmap);
    // Column 1 of the row "012" is the digit 1, dark red; below it in "f9a" is a 9, bright red.
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(128, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    EXPECT_EQ(LoadBitmap(sample(), "nothing"), 0);
    EXPECT_NE(LoadCursor(sample(), MAKEINTRESOURCE(5)), 0);
    // The last two numbers of the CURSOR line are the hot spot, here x 1 and y 0.
    EXPECT_EQ(platform::res::FindPicture(sample(), RT_CURSOR, MAKEINTRESOURCE(5))->hot_x, 1);
}

TEST(Resources, MalformedFilesAreRefused)
{
    // Each text breaks one rule, and a single error must be enough to refuse the module.
    char const* const bad[] = {
        "7 seven",                          // a string without quotes
        "7 \"a\"\n7 \"b\"",                 // twice
        "MENU M\nITEM x \"t\"\nEND",        // a bad id
        "BITMAP B 2 1\n0\nEND",             // a short row
        "BITMAP B 1 1\n.\nEND",             // transparency in a bitmap
        "DIALOG D 1 2 3 4\nSTYLE WS_NOPE\nEND",
        "MENU M\nPOPUP \"x\"\nEND",         // unterminated
    };
    int n = 0;
    for (char const* text : bad) {
        platform::ResourceFile const file{"bad.txt", text};
        // A name of its own for each text, so that a refusal cannot come from a name already in
        // use.
        std::string const name = "bad-" + std::to_string(n++);
        EXPECT_EQ(platform::RegisterModule(name.c_str(), "", {&file, 1}), 0) << text;
    }
}

TEST(Resources, TheThreeModulesCompileAndHoldWhatTheProgramAsksFor)
{
    auto const program_files = files_of(resources::velmora_files);
    auto const control_files = files_of(resources::vtxctl_files);
    auto const toolbar_files = files_of(resources::vtxtb_files);
    // Static, so a repeated run in the same process does not register the names again.
    static HINSTANCE const program = platform::RegisterModule("velmora-test", "", program_files);
    static HINSTANCE const controls = platform::RegisterModule("vtxctl-test", "", control_files);
    static HINSTANCE const toolbar = platform::RegisterModule("vtxtb-test", "", toolbar_files);
    ASSERT_NE(program, 0);
    ASSERT_NE(controls, 0);
    ASSERT_NE(toolbar, 0);
    char name[12];
    EXPECT_EQ(LoadString(program, 100, name, sizeof name), 7);
    EXPECT_STREQ(name, "velmora");
    EXPECT_NE(platform::res::FindMenu(program, "extendmenu"), nullptr);
    // The exact count is tied to the resource file, so adding or removing a shortcut there must
    // change it here.
    EXPECT_EQ(platform::res::FindAccelerators(program, "Accelerators")->size(), 15u);
    // Mixes names in different letter cases with numbers written as text, so both ways of matching
    // are used on real files.
    for (char const* bitmap : {"RECORD", "Play", "stop", "#250", "#252", "#253"}) {
        HBITMAP b = LoadBitmap(program, bitmap);
        EXPECT_NE(b, 0) << bitmap;
        DeleteObject(b);
    }
    EXPECT_EQ(platform::res::FindPicture(program, RT_BITMAP, MAKEINTRESOURCE(252))->width, 272);
    EXPECT_NE(LoadIcon(program, "DocIcon"), 0);
    EXPECT_NE(LoadCursor(program, MAKEINTRESOURCE(251)), 0);
    EXPECT_NE(platform::res::FindDialog(controls, "AboutBox"), nullptr);
    EXPECT_NE(platform::res::FindPicture(controls, RT_BITMAP, MAKEINTRESOURCE(101)), nullptr);
    char path[256];
    // The module was registered with an empty path, yet a file name must still come back.
    EXPECT_GT(GetModuleFileName(program, path, sizeof path), 0);
}

} // namespace
