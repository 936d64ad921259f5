// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
//
// The settings writes against system calls that this binary puts in front of the C library's:
// a folder sync that fails after the rename, and any change of the process's umask.
#include "settings/ini_file.h"
#include "settings/settings_store.h"
#include "tests/settings/syscall_faults.h"
#include "tests/settings/test_files.h"
#include "tests/support/process.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using settingstest::readBytes;
using settingstest::writeBytes;

std::size_t filesIn(const std::string& dir)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The rename has replaced the file when the folder's sync fails: the write says the change is in
// the file but unsynced, rather than that the file was left as it was.
TEST(FolderSync, FailingAfterTheRenameIsToldAsWrittenNotSynced)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("TAMBLE95.INI");
    writeBytes(path, "[Options]\nAutoClose=1\nConnectString=Old\n");
    TIniFile ini(path);

    syscallfaults::failFolderSync = true;
    TIniFile::Written written = TIniFile::Written::Synced;
    EXPECT_NO_THROW(written = ini.WriteTexts("Options", {{"AutoClose", "0"}, {"ConnectString", "New"}}));
    syscallfaults::failFolderSync = false;

    EXPECT_EQ(written, TIniFile::Written::NotSynced);
    EXPECT_EQ(readBytes(path), "[Options]\nAutoClose=0\nConnectString=New\n");
    EXPECT_EQ(filesIn(dir.path()), 1u) << "a temporary file was left";
    EXPECT_EQ(ini.WriteTexts("Options", {{"AutoClose", "1"}}), TIniFile::Written::Synced);
}

// Connect Sound's one key and Options' two, through the store: a folder sync that fails after the
// rename is told as such, and the change is in force, since it is in the file.
TEST(FolderSync, FailingAfterTheRenameLeavesTheStoresChangeInForce)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("TAMBLE95.INI");
    writeBytes(path, "[Options]\nAutoClose=1\nConnectString=Old\n");
    SettingsStore store{TIniFile(path)};
    store.Load();

    syscallfaults::failFolderSync = true;
    TIniFile::Written sound = TIniFile::Written::Synced;
    TIniFile::Written options = TIniFile::Written::Synced;
    EXPECT_NO_THROW(sound = store.SetConnectWAV("/new.wav"));
    EXPECT_NO_THROW(options = store.SetOptions("New", false));
    syscallfaults::failFolderSync = false;

    EXPECT_EQ(sound, TIniFile::Written::NotSynced);
    EXPECT_EQ(options, TIniFile::Written::NotSynced);
    EXPECT_EQ(readBytes(path), "[Options]\nAutoClose=0\nConnectString=New\nConnectWAV=/new.wav\n");
    EXPECT_STREQ(store.InForce().ConnectWAV, "/new.wav");
    EXPECT_STREQ(store.InForce().ConnectString, "New");
    EXPECT_FALSE(store.InForce().AutoClose);
}

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Other threads make files while the settings are written: the process's mask stays as it is
// throughout, and a new file still gets the mode that the mask leaves.
TEST(FolderSync, WritesNeverChangeTheProcesssUmask)
{
    const mode_t saved = ::umask(027);
    testsupport::TempDir dir;
    const std::string fresh = dir.file("fresh/TAMBLE95.INI");
    const std::string kept = dir.file("TAMBLE95.INI");
    writeBytes(kept, "[Options]\nAutoClose=1\n");
    ::chmod(kept.c_str(), 0604);
    syscallfaults::umaskCalls = 0;

    TIniFile(fresh, TIniFile::MissingFolder::Create).WriteTexts("Options", {{"AutoClose", "0"}, {"ConnectString", "x"}});
    TIniFile(kept).WriteText("Options", "AutoClose", "0");
    TIniFile(kept).WriteTexts("Options", {{"AutoClose", "1"}, {"ConnectString", "y"}});

    EXPECT_EQ(syscallfaults::umaskCalls.load(), 0);
    ::umask(saved);
    EXPECT_EQ(modeOf(fresh), 0640u);
    EXPECT_EQ(modeOf(dir.file("fresh")), 0700u);
    EXPECT_EQ(modeOf(kept), 0604u);
    EXPECT_EQ(readBytes(kept), "[Options]\nAutoClose=1\nConnectString=y\n");
}

} // namespace
