// The file dialogs' rules: filters with pattern lists, the directory listing, and what a
// typed name means.
#include "platform/commdlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::commdlg::TypedOutcome;
using Kind = TypedOutcome::Kind;

// Checks the rules behind the file dialogs without opening one: parsing a filter, matching names,
// listing a directory and interpreting typed text. The first test needs no files. The others run
// on a small tree that is built anew for each test, and typed feeds text to the interpreter with
// that tree as the current directory. The outcome's kind tells whether the text refilters,
// navigates, is accepted as a file name or is an error.
TEST(FileDialogRules, FiltersAndPatterns)
{
    // Descriptions and pattern lists alternate, each ended by a null. The last written null and
    // the literal's own terminator together form the empty string that ends the list. The second
    // entry has spaces around its patterns, which must be trimmed.
    char const filter[] = "Pictures\0*.bmp;*.dib;*.ico;*.wav;*.exe;*.dll\0Bitmaps\0 *.bmp ; *.dib \0All\0*.*\0";
    auto const entries = platform::commdlg::ParseFilter(filter);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].description, "Pictures");
    EXPECT_EQ(entries[0].patterns.size(), 6u);
    EXPECT_EQ(entries[1].patterns, (std::vector<std::string>{"*.bmp", "*.dib"}));
    EXPECT_TRUE(platform::commdlg::ParseFilter(nullptr).empty());

    // Case is ignored and the whole name must match, so "door.wav.bak" fails "*.wav". A question
    // mark takes exactly one character, a star may run across dots, and "*.*" also takes a name
    // without a dot. "n.aud" fails "n*e.aud" for want of an e before the dot.
    struct Case {
        char const* name;
        char const* pattern;
        bool matches;
    } const cases[] = {
        {"DOOR.WAV", "*.wav", true},  {"door.wav", "*.WAV", true},   {"door.wav.bak", "*.wav", false},
        {"README", "*.*", true},      {"a.b.c", "*.c", true},        {"ab.wav", "?.wav", false},
        {"a.wav", "?.wav", true},     {"noise.aud", "n*e.aud", true}, {"n.aud", "n*e.aud", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(platform::commdlg::MatchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

class FileDialogTree : public testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("velmora-fd-" + std::to_string(::getpid()));
        // Clears leftovers first, since the listing test compares complete lists and a stray file
        // would break it.
        fs::remove_all(root);
        fs::create_directories(root / "Sub" / "deeper");
        fs::create_directories(root / ".hidden");
        // Sub must exist before Sub/inner.wav can be written, so the directories are made first.
        for (char const* name : {"door.WAV", "bell.wav", "b.aud", "notes.txt", ".secret.wav", "Sub/inner.wav",
                                 "prog.exe", "README"})
            std::ofstream(root / name) << "x";
    }
    void TearDown() override { fs::remove_all(root); }
    TypedOutcome typed(char const* text, DWORD flags = 0, char const* ext = nullptr)
    {
        // The interpreter takes the extension before the flags, the reverse of this helper's
        // order.
        return platform::commdlg::InterpretTypedName(root.string(), text, ext, flags);
    }
    fs::path root;
};

TEST_F(FileDialogTree, ListsMatchingFilesAndSubdirectories)
{
    auto listing = platform::commdlg::ListDirectory(root.string(), {"*.wav", "*.aud"});
    // The result is sorted, leaves out the dot file and does not descend into Sub, so inner.wav is
    // missing.
    EXPECT_EQ(listing.files, (std::vector<std::string>{"b.aud", "bell.wav", "door.WAV"}));
    EXPECT_EQ(listing.directories, (std::vector<std::string>{"..", "Sub"}));
    // The top directory has no parent to offer, while elsewhere ".." leads the list.
    EXPECT_EQ(platform::commdlg::ListDirectory("/", {"*.*"}).directories.front() == "..", false);
    EXPECT_EQ(platform::commdlg::ListDirectory((root / "missing").string(), {"*.*"}).files.size(), 0u);
}

TEST_F(FileDialogTree, TypedNamesRefilterNavigateOrChoose)
{
    auto out = typed("*.aud;*.txt");
    EXPECT_EQ(out.kind, Kind::Refilter);
    EXPECT_EQ(out.directory, root.string());
    EXPECT_EQ(out.patterns, (std::vector<std::string>{"*.aud", "*.txt"}));
    // The part before the last slash picks the directory and the rest becomes the pattern; that
    // directory has to exist.
    EXPECT_EQ(typed("Sub/*.wav").directory, (root / "Sub").string());
    EXPECT_EQ(typed("nowhere/*.wav").kind, Kind::Error);

    out = typed("Sub");
    EXPECT_EQ(out.kind, Kind::Navigate);
    EXPECT_EQ(out.directory, (root / "Sub").string());
    EXPECT_EQ(typed("Sub/deeper/..").directory, (root / "Sub").string());
    EXPECT_EQ(typed("..").directory, root.parent_path().string());
    // The trailing slash asks for a directory, so a missing one is an error and not a new file
    // name.
    EXPECT_EQ(typed("missing/").kind, Kind::Error);

    out = typed("  door.WAV ", OFN_FILEMUSTEXIST);
    EXPECT_EQ(out.kind, Kind::Accept);
    EXPECT_EQ(out.path, (root / "door.WAV").string());
    // An absolute path stands by itself and is not joined to the current directory.
    EXPECT_EQ(typed((root / "bell.wav").c_str(), OFN_FILEMUSTEXIST).path, (root / "bell.wav").string());
    EXPECT_EQ(typed("gone.wav", OFN_FILEMUSTEXIST).kind, Kind::Error);
    EXPECT_EQ(typed("gone.wav", OFN_PATHMUSTEXIST).kind, Kind::Accept) << "Save As takes a new name";
    EXPECT_EQ(typed("nowhere/new.wav", OFN_PATHMUSTEXIST).kind, Kind::Error);
    // With no flags even a missing directory is accepted; OFN_PATHMUSTEXIST in the line before
    // turns the same text into an error.
    EXPECT_EQ(typed("nowhere/new.wav", 0).kind, Kind::Accept);
}

TEST_F(FileDialogTree, DefaultExtensionIsAddedToANameWithoutOne)
{
    // "prog" does not exist, so the extension is tried without regard to case, and the path comes
    // back as prog.exe, not prog.EXE.
    EXPECT_EQ(typed("prog", OFN_FILEMUSTEXIST, "EXE").path, (root / "prog.exe").string())
        << "the file as it is spelt";
    // No file matches and none is required, so the extension is added just as it was passed.
    EXPECT_EQ(typed("other", 0, "EXE").path, (root / "other.EXE").string());
    EXPECT_EQ(typed("README", OFN_FILEMUSTEXIST, "EXE").path, (root / "README").string())
        << "an existing file without extension stays itself";
    EXPECT_EQ(typed("bell.wav", OFN_FILEMUSTEXIST, "EXE").path, (root / "bell.wav").string());
    EXPECT_EQ(typed("missing", OFN_FILEMUSTEXIST, "EXE").kind, Kind::Error);
}

} // namespace
