// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
//
// The settings store: every change reaches the file before it comes in force, and a change the
// file refused leaves both the file and the settings in force as they were.
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "tests/settings/test_files.h"
#include "tests/support/process.h"

#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using settingstest::readBytes;
using settingstest::writeBytes;

constexpr const char* kOld = "[Options]\nConnectWAV=/old.wav\nAutoClose=1\nConnectString=Old\n";

struct ChangeCase {
    const char* name;
    std::function<TIniFile::Written(SettingsStore&)> change;
    const char* file;       // the file after a change that went through
    const char* ConnectWAV; // what is in force after it
    const char* ConnectString;
    bool AutoClose;
};

const ChangeCase kChanges[] = {
    {"Options", [](SettingsStore& s) { return s.SetOptions("New", false); },
     "[Options]\nConnectWAV=/old.wav\nAutoClose=0\nConnectString=New\n", "/old.wav", "New", false},
    {"OptionsEmptyText", [](SettingsStore& s) { return s.SetOptions("", true); },
     "[Options]\nConnectWAV=/old.wav\nAutoClose=1\nConnectString=\n", "/old.wav", "", true},
    // The store cuts the typed text once, so that the file and the watcher hold the same bytes.
    {"OptionsLongTextCut", [](SettingsStore& s) { return s.SetOptions(std::string(300, 'x'), true); },
     nullptr, "/old.wav", nullptr, true},
    {"ConnectWAV", [](SettingsStore& s) { return s.SetConnectWAV("/new.wav"); },
     "[Options]\nConnectWAV=/new.wav\nAutoClose=1\nConnectString=Old\n", "/new.wav", "Old", true},
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoreChange : public ::testing::TestWithParam<ChangeCase> {
protected:
    void SetUp() override
    {
        path = dir.file("TAMBLE95.INI");
        writeBytes(path, kOld);
        store.Load();
    }
    testsupport::TempDir dir;
    std::string path;
    SettingsStore store{TIniFile(dir.file("TAMBLE95.INI"))};
};

TEST_P(StoreChange, GoesToTheFileThenInForce)
{
    const ChangeCase& c = GetParam();
    EXPECT_EQ(c.change(store), TIniFile::Written::Synced);
    const std::string connectString = c.ConnectString ? c.ConnectString : std::string(255, 'x');
    const std::string file =
        c.file ? c.file : "[Options]\nConnectWAV=/old.wav\nAutoClose=1\nConnectString=" + connectString + "\n";
    EXPECT_EQ(readBytes(path), file);
    EXPECT_STREQ(store.InForce().ConnectWAV, c.ConnectWAV);
    EXPECT_EQ(store.InForce().ConnectString, connectString);
    EXPECT_EQ(store.InForce().AutoClose, c.AutoClose);
    // A fresh load of the file gives exactly what is in force.
    SettingsStore again{TIniFile(path)};
    again.Load();
    EXPECT_STREQ(again.InForce().ConnectWAV, store.InForce().ConnectWAV);
    EXPECT_STREQ(again.InForce().ConnectString, store.InForce().ConnectString);
    EXPECT_EQ(again.InForce().AutoClose, store.InForce().AutoClose);
}

TEST_P(StoreChange, RefusedByTheFileChangesNothingInForce)
{
    // A file read-only for its owner is never written, whoever runs the program.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_THROW(GetParam().change(store), Exception);
    EXPECT_EQ(readBytes(path), kOld);
    EXPECT_STREQ(store.InForce().ConnectWAV, "/old.wav");
    EXPECT_STREQ(store.InForce().ConnectString, "Old");
    EXPECT_TRUE(store.InForce().AutoClose);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreChange, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsStore, ASoundPathLongerThan255BytesIsRefusedNotCut)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("TAMBLE95.INI");
    writeBytes(path, kOld);
    SettingsStore store{TIniFile(path)};
    store.Load();
    EXPECT_THROW(store.SetConnectWAV("/" + std::string(255, 'a')), Exception);
    EXPECT_EQ(readBytes(path), kOld);
    EXPECT_STREQ(store.InForce().ConnectWAV, "/old.wav");
    // 255 bytes still fit.
    EXPECT_EQ(store.SetConnectWAV("/" + std::string(254, 'a')), TIniFile::Written::Synced);
    EXPECT_EQ(store.InForce().ConnectWAV, "/" + std::string(254, 'a'));
}

TEST(SettingsStore, OptionsShowWhatTheFileHoldsNowNotWhatIsInForce)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("TAMBLE95.INI");
    SettingsStore store{TIniFile(path)};
    store.Load();
    EXPECT_EQ(store.ReadOptions().ConnectString, "Connected to");
    EXPECT_TRUE(store.ReadOptions().AutoClose);

    writeBytes(path, "[Options]\nAutoClose=0\nConnectString=By hand\n");
    EXPECT_EQ(store.ReadOptions().ConnectString, "By hand");
    EXPECT_FALSE(store.ReadOptions().AutoClose);
    EXPECT_STREQ(store.InForce().ConnectString, "Connected to");
    EXPECT_TRUE(store.InForce().AutoClose);
}

} // namespace
