#pragma once
// Reference images for window tests: a window's client area is snapshotted and compared
// pixel for pixel with tests/data/<name>.png (or with a reference image anywhere). On a difference a diff image (differing
// pixels red on white) is written beside the snapshot in the test's temporary directory.
// Set VELMORA_UPDATE_GOLDEN=1 to write the references anew after a deliberate change;
// look at them before keeping them.

#include "platform/gdi.h"
#include "platform/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace golden {

// The window (its client area, or all of it with its frame) compared with the reference
// image at `reference`.
inline void ExpectWindowMatchesFile(platform::host::HeadlessHost& host, HWND window, std::string const& reference,
                                    bool client_only)
{
    std::string const name = std::filesystem::path(reference).stem().string();
    std::string const flat = std::filesystem::path(reference).parent_path().filename().string() + "_" + name;
    std::string const actual = ::testing::TempDir() + flat + ".png";
    ASSERT_TRUE(host.snapshot_window(window, actual.c_str(), client_only));
    if (std::getenv("VELMORA_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(reference).parent_path());
        std::filesystem::copy_file(actual, reference, std::filesystem::copy_options::overwrite_existing);
        GTEST_SKIP() << "reference written to " << reference;
    }
    HBITMAP const want = platform::gdi::ReadPng(reference.c_str());
    HBITMAP const got = platform::gdi::ReadPng(actual.c_str());
    ASSERT_NE(want, 0) << "no reference image " << reference;
    ASSERT_NE(got, 0);
    BITMAP wb{}, gb{};
    GetObject(want, sizeof wb, &wb);
    GetObject(got, sizeof gb, &gb);
    HDC const wdc = CreateCompatibleDC(0), gdc = CreateCompatibleDC(0), ddc = CreateCompatibleDC(0);
    HGDIOBJ const wold = SelectObject(wdc, want), gold = SelectObject(gdc, got);
    HBITMAP const diff = CreateBitmap(gb.bmWidth, gb.bmHeight, 1, 32, nullptr);
    HGDIOBJ const dold = SelectObject(ddc, diff);
    PatBlt(ddc, 0, 0, gb.bmWidth, gb.bmHeight, WHITENESS);
    int differences = 0;
    if (wb.bmWidth != gb.bmWidth || wb.bmHeight != gb.bmHeight) {
        ADD_FAILURE() << name << ": size " << gb.bmWidth << "x" << gb.bmHeight << ", reference " << wb.bmWidth << "x"
                      << wb.bmHeight << "; drawn: " << actual;
    } else {
        for (int y = 0; y < gb.bmHeight; ++y)
            for (int x = 0; x < gb.bmWidth; ++x)
                if (GetPixel(wdc, x, y) != GetPixel(gdc, x, y)) {
                    ++differences;
                    SetPixel(ddc, x, y, RGB(255, 0, 0));
                }
    }
    if (differences) {
        std::string const diff_path = ::testing::TempDir() + flat + "_diff.png";
        platform::gdi::WritePng(diff, diff_path.c_str());
        ADD_FAILURE() << name << ": " << differences << " pixels differ; drawn: " << actual
                      << ", differences: " << diff_path;
    }
    SelectObject(wdc, wold);
    SelectObject(gdc, gold);
    SelectObject(ddc, dold);
    DeleteDC(wdc);
    DeleteDC(gdc);
    DeleteDC(ddc);
    DeleteObject(want);
    DeleteObject(got);
    DeleteObject(diff);
}

inline void ExpectWindowMatches(platform::host::HeadlessHost& host, HWND window, std::string const& name)
{
    char const* data = std::getenv("VELMORA_TEST_DATA");
    ASSERT_NE(data, nullptr) << "VELMORA_TEST_DATA is not set";
    ExpectWindowMatchesFile(host, window, std::string(data) + "/" + name + ".png", true);
}

} // namespace golden
