// The registration database as the server registration uses it, kept in the Windows
// directory and replaced in one piece.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives each test a registry directory of its own, named from the process id and the test's name,
// so neither two tests nor two processes share a database. The environment variable points there
// for the length of the test. SetUp removes the directory but doesn't create it, so a test that
// wants a file in place before its first registry call has to make the directory itself.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("velmora-registry-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        char const* old = std::getenv("VELMORA_WINDOWS_DIR");
        // Copied before setenv, which may invalidate the pointer getenv returned. An unset
        // variable stays distinct from an empty one, so TearDown can restore either state.
        saved = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("VELMORA_WINDOWS_DIR", dir.c_str(), 1);
        platform::test::ResetRegistryHandles();
    }
    void TearDown() override
    {
        platform::test::ResetRegistryHandles();
        if (saved)
            setenv("VELMORA_WINDOWS_DIR", saved->c_str(), 1);
        else
            unsetenv("VELMORA_WINDOWS_DIR");
        fs::remove_all(dir);
    }
    std::string value(const char* path)
    {
        // Errors come back as text, so one EXPECT_EQ can check either a value or a failure: a
        // result of 2 reads "<error 2>". The buffer bounds what a test can compare to 127
        // characters and the terminator.
        char buffer[128] = "?";
        LONG bytes = sizeof buffer;
        LONG const result = RegQueryValue(HKEY_CLASSES_ROOT, path, buffer, &bytes);
        return result == ERROR_SUCCESS ? std::string(buffer) : "<error " + std::to_string(result) + ">";
    }
    std::string file_text()
    {
        // With no file to open, nothing is copied and the result is an empty string.
        std::ifstream in(dir / "registry.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir;
    std::optional<std::string> saved;
};

TEST_F(RegistryTest, ServerEntriesAreWrittenAndReadBack)
{
    HKEY key = 0;
    EXPECT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "velmora", &key), ERROR_BADKEY);
    ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "velmora", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValue(key, "", REG_SZ, "Velmora", 7), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValue(key, "protocol\\StdFileEditing\\verb\\0", REG_SZ, "&Play", 5), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValue(key, "protocol\\StdFileEditing\\verb\\1", REG_SZ, "&Edit", 5), ERROR_SUCCESS);
    // The length passed is 0, yet the whole command must be read back below: the text's own
    // terminator decides how much is stored.
    EXPECT_EQ(RegSetValue(key, "shell\\open\\command", REG_SZ, "/opt/velmora/velmora.exe %1", 0), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_BADKEY) << "closed twice";
    HKEY wav = 0;
    ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, ".wav", &wav), ERROR_SUCCESS);
    // A null subkey sets the value of the key itself, as the empty name does for "velmora" above.
    EXPECT_EQ(RegSetValue(wav, nullptr, REG_SZ, "velmora", 7), ERROR_SUCCESS);
    RegCloseKey(wav);

    // A later run finds it all, with names matched without regard to case.
    platform::test::ResetRegistryHandles();
    ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "VELMORA", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(value("velmora"), "Velmora");
    EXPECT_EQ(value("Velmora\\PROTOCOL\\stdfileediting\\verb\\0"), "&Play");
    EXPECT_EQ(value("velmora\\protocol\\StdFileEditing\\verb\\1"), "&Edit");
    EXPECT_EQ(value("velmora\\protocol"), "") << "made on the way, without a value";
    EXPECT_EQ(value("velmora\\shell\\open\\command"), "/opt/velmora/velmora.exe %1");
    EXPECT_EQ(value(".wav"), "velmora");
    EXPECT_EQ(value("velmora\\nothing"), "<error 2>");
    // One line of the file is the full path, a tab, the value and a newline. The path keeps the
    // case it was created with, although lookups ignore case.
    EXPECT_NE(file_text().find("velmora\\protocol\\StdFileEditing\\verb\\0\t&Play\n"), std::string::npos);
    for (auto const& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "registry.txt") << "no temporary file stays behind";
}

TEST_F(RegistryTest, QueryCutsToTheBufferAndReportsSizes)
{
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "k", REG_SZ, "line\none\ttab \\ back", 0), ERROR_SUCCESS);
    EXPECT_EQ(value("k"), "line\none\ttab \\ back") << "escapes round-trip through the file";
    char buffer[5];
    // Five bytes hold "line" and its terminator. The cut still counts as success, and the size
    // reported is what was written, not the full length.
    LONG bytes = sizeof buffer;
    EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "k", buffer, &bytes), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, "line");
    EXPECT_EQ(bytes, 5);
    // With no buffer the call reports the room needed: 19 characters and the terminator make 20.
    bytes = 0;
    EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "k", nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, 20);
    EXPECT_EQ(RegQueryValue(0x4242, "k", buffer, &bytes), ERROR_BADKEY);
    EXPECT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "k", 3, "x", 1), ERROR_INVALID_PARAMETER);
    // A tab separates name from value in the file, so a name can't contain one.
    EXPECT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "bad\tname", REG_SZ, "x", 1), ERROR_INVALID_PARAMETER);
    HKEY key = 0;
    EXPECT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "k", nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKey(0x4242, "k", &key), ERROR_BADKEY);
}

TEST_F(RegistryTest, FailedWriteKeepsTheOldFileAndBadLinesAreSkipped)
{
    fs::create_directories(dir);
    {
        std::ofstream out(dir / "registry.txt");
        // Only the second line is a plain entry. The line without a tab has no value to give, so
        // its text must not turn up as a key.
        out << "# registration database\nkept\tyes\nno tab here\nbad\\escape\t\\q\n";
    }
    EXPECT_EQ(value("kept"), "yes");
    EXPECT_EQ(value("no tab here"), "<error 2>");
    // A directory where the temporary file would go makes the write fail.
    fs::create_directory(dir / ("registry.txt.tmp." + std::to_string(::getpid())));
    EXPECT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "kept", REG_SZ, "no", 2), ERROR_CANTWRITE);
    HKEY key = 0;
    EXPECT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "new", &key), ERROR_CANTWRITE);
    // The failed calls must leave no trace in what later queries see either: the old value stands
    // and the new key doesn't exist.
    EXPECT_EQ(value("kept"), "yes");
    EXPECT_EQ(value("new"), "<error 2>");
}

} // namespace
