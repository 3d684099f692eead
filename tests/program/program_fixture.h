#pragma once
// The window program started on the headless host, with its settings in a private
// directory and the null audio device: as a user would find it after start-up.

#include "core/document.h"
#include "edit/undo.h"
#include "platform/dialog.h"
#include "platform/host.h"
#include "platform/kernel.h"
#include "platform/wave.h"
#include "resources/module_files.h"
#include "shell/app.h"
#include "shell/server_document.h"
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/velmora-program-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_dir = name;
        ::setenv("VELMORA_WINDOWS_DIR", name, 1);
        platform::test::ResetWindowManager();
        platform::test::SetAudioBackend("null");
        instance = GetModuleHandle("velmora");
        if (!instance) {
            std::vector<platform::ResourceFile> files;
            for (const auto& file : resources::velmora_files)
                files.push_back(platform::ResourceFile{file.name, file.text});
            instance = platform::RegisterModule("velmora", "/opt/velmora/velmora", files);
        }
        ASSERT_NE(instance, 0);
    }

    // The start-up of the program up to its message loop; true when it would run one.
    bool start(const char* command_line = "")
    {
        App = AppState{};
        App.instance = instance;
        App.szAppName = "velmora";
        App.szCaption = "Velmora";
        load_settings();
        if (!RegisterWindowClasses() || !InitApplication() || !RegisterServer())
            return false;
        return ProcessCommandLine(command_line, SW_SHOWNORMAL);
    }

    void TearDown() override
    {
        if (App.hwndApp && IsWindow(App.hwndApp))
            DestroyWindow(App.hwndApp);
        host.pump();
        FreeUndo();
        FreeSound();
        ReleaseApplication();
        platform::test::ResetWindowManager();
        platform::test::SetAudioBackend("");
        ::unsetenv("VELMORA_WINDOWS_DIR");
        std::filesystem::remove_all(m_dir);
        Doc = SoundDocument{};
        AppSettings = Settings{};
    }

    std::string title()
    {
        char text[256] = {};
        GetWindowText(App.hwndApp, text, sizeof text);
        return text;
    }

    // Runs each step `gap` ms after the one before while the dialogs' loops run, then one
    // that cancels whatever is still open, so that a failed step cannot hang the test.
    void script(std::vector<std::function<void()>> steps, DWORD gap = 40);

    // The modal dialog open now, if any.
    static HWND dialog() { return platform::dialog::ActiveModalDialog(); }

    // Alt and `letter`: a menu or a dialog item by its mnemonic.
    void alt(char letter)
    {
        host.key_down(VK_MENU);
        host.key(static_cast<UINT>(letter));
        host.key_up(VK_MENU);
    }

    platform::host::HeadlessHost host{1024, 768};
    HINSTANCE instance = 0;
    std::filesystem::path m_dir;

private:
    int m_generation = 0; // a script's closing step acts only for the newest script
};
