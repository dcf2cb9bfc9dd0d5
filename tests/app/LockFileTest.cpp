// The lock file of a settings folder (app/LockFile.h): what a remover leaves
// that changed since it looked, two removers at once, the running copy's look
// at its own lock, and its end.
#include "AppTestSupport.h"
#include "InstanceTestSupport.h"

#include "app/LockFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace sylvenet {

void PrintTo(TLockFile::TRemoval removal, std::ostream* out) {
    static const char* const names[] = {"Removed", "Changed", "ReadOnly", "Stuck"};
    *out << names[static_cast<int>(removal)];
}

void PrintTo(TLockFile::TMade made, std::ostream* out) {
    static const char* const names[] = {"Made", "Exists", "Lost", "ReadOnly"};
    *out << names[static_cast<int>(made)];
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CrashedCopysLock;
using test::ForeignLock;
using test::LockIsOurs;
using test::WriteInPlace;

// A fresh settings folder, and the lock file opened on it.
struct TFolder {
    TTempHome Home;
    std::string Path = Home.ConfigDir();
    std::string Lock = TLockFile::FileName(Path);
    TFolder() { fs::create_directories(Path); }
    void OpenOn(TLockFile& lock) const { ASSERT_TRUE(lock.Open(Path)); }
    // The lock of a running copy.
    void MakeOn(TLockFile& lock) const {
        ASSERT_NO_FATAL_FAILURE(OpenOn(lock));
        ASSERT_EQ(lock.Make(0ms), TLockFile::TMade::Made);
    }
};

// Whether somebody holds flock on the file at path (a look of a moment).
bool Held(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return busy;
}

// What a start finds at the lock's name that nobody holds.
struct TPlant {
    const char* Name;
    std::function<void(const std::string& lock)> Make;
};

const std::vector<TPlant>& NobodysLocks() {
    static const std::vector<TPlant> plants = {
        {"a dangling link", [](const std::string& lock) { fs::create_symlink("nirgends", lock); }},
        {"a FIFO", [](const std::string& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
        {"an empty folder", [](const std::string& lock) { fs::create_directory(lock); }},
        {"a crashed copy's lock", [](const std::string& lock) { WriteFile(lock, CrashedCopysLock()); }},
    };
    return plants;
}

// ------------------------------------------------------------ removal

// Two removers of what nobody holds, the second one while the first is
// paused after its last look, just before it removes: the second leaves it
// and cannot make its lock; the first removes it and makes its own, which
// nobody removes.
TEST(LockFileRemoval, TwoRemoversAtOnceRemoveOneAfterTheOther) {
    for (const TPlant& plant : NobodysLocks()) {
        SCOPED_TRACE(plant.Name);
        TFolder folder;
        ASSERT_NO_FATAL_FAILURE(plant.Make(folder.Lock));
        TLockFile first, second;
        ASSERT_NO_FATAL_FAILURE(folder.OpenOn(first));
        ASSERT_NO_FATAL_FAILURE(folder.OpenOn(second));
        const TLockFile::TSight firstSaw = first.Look();
        const TLockFile::TSight secondSaw = second.Look();
        std::optional<TLockFile::TRemoval> secondRemoval;
        std::optional<TLockFile::TMade> secondMade;
        const TLockFile::TRemoval firstRemoval = first.Remove(firstSaw, false, [&] {
            secondRemoval = second.Remove(secondSaw, false);
            secondMade = second.Make(0ms);
        });
        EXPECT_EQ(secondRemoval, TLockFile::TRemoval::Changed);
        EXPECT_EQ(secondMade, TLockFile::TMade::Exists);
        EXPECT_EQ(firstRemoval, TLockFile::TRemoval::Removed);
        EXPECT_EQ(first.Make(0ms), TLockFile::TMade::Made);
        EXPECT_TRUE(first.Holds());
        EXPECT_FALSE(second.Holds());
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder.Lock)));
        EXPECT_TRUE(Held(folder.Lock));
        EXPECT_TRUE(LockIsOurs(folder.Lock)) << ReadFile(folder.Lock);
    }
}

// Between a remover's look and its removal, the file at the lock's name may
// have become somebody's: what changed stays. Unchanged, it goes.
TEST(LockFileRemoval, WhatChangedSinceTheLookStays) {
    struct TCase {
        const char* Name;
        std::string Planted;
        // Changes the file at lock; returns a handle to keep open, or -1.
        std::function<int(const std::string& lock)> Change;
        std::string After; // the content then; "" for whatever it is
        TLockFile::TRemoval Removal;
    };
    const std::string crashed = CrashedCopysLock();
    const std::vector<TCase> cases = {
        {"unchanged", crashed, [](const std::string&) { return -1; }, "", TLockFile::TRemoval::Removed},
        // The file of a copy still starting: it takes flock before it writes.
        {"flock taken by its maker", "",
         [](const std::string& lock) {
             const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
             EXPECT_GE(fd, 0);
             EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
             return fd;
         },
         "", TLockFile::TRemoval::Changed},
        // Another computer's copy, over a network where flock does not reach.
        {"written in place without flock", crashed,
         [](const std::string& lock) {
             WriteInPlace(lock, ForeignLock());
             return -1;
         },
         ForeignLock(), TLockFile::TRemoval::Changed},
        {"replaced by another file", crashed,
         [](const std::string& lock) {
             WriteFile(lock + ".neu", ForeignLock());
             fs::rename(lock + ".neu", lock);
             return -1;
         },
         ForeignLock(), TLockFile::TRemoval::Changed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFolder folder;
        WriteFile(folder.Lock, c.Planted);
        TLockFile remover;
        ASSERT_NO_FATAL_FAILURE(folder.OpenOn(remover));
        const TLockFile::TSight saw = remover.Look();
        EXPECT_EQ(saw.Kind, c.Planted.empty() ? TLockFile::TSight::Empty : TLockFile::TSight::Unheld);
        const int kept = c.Change(folder.Lock);
        const TLockFile::TRemoval removal = remover.Remove(saw, false);
        if (kept >= 0) ::close(kept);
        EXPECT_EQ(removal, c.Removal);
        if (c.Removal == TLockFile::TRemoval::Removed) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder.Lock)));
        } else {
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(folder.Lock)));
            if (!c.After.empty()) {
                EXPECT_EQ(ReadFile(folder.Lock), c.After);
            }
        }
    }
}

// ------------------------------------------------------------ the running copy

// A file put in the place of the running copy's lock (a backup restored, a
// sync tool's copy, each renamed over it) is no lock of the copy's, whatever
// it says: nobody holds it. The copy makes its lock again.
TEST(LockFileWatch, AFilePutInPlaceOfTheLockIsNoticedAndTheLockMadeAgain) {
    struct TCase {
        const char* Name;
        std::function<std::string(const std::string& own)> Content;
    };
    const std::vector<TCase> cases = {
        {"a copy of its own lock", [](const std::string& own) { return own; }},
        {"an older lock of a crashed copy", [](const std::string&) { return CrashedCopysLock(); }},
        {"an empty file", [](const std::string&) { return std::string(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFolder folder;
        TLockFile running;
        ASSERT_NO_FATAL_FAILURE(folder.MakeOn(running));
        running.Watch(20ms);
        const std::string copy = folder.Path + "/.sylvenet.lock.sync";
        WriteFile(copy, c.Content(ReadFile(folder.Lock)));
        fs::rename(copy, folder.Lock);
        // Nobody holds what was put there; the copy's new lock it holds.
        ASSERT_FALSE(Held(folder.Lock));
        EXPECT_TRUE(WaitFor([&] { return Held(folder.Lock) && LockIsOurs(folder.Lock); }))
            << ReadFile(folder.Lock);
        EXPECT_TRUE(running.Holds());
    }
}

// At its end the copy removes its own lock file, and no other that took its
// place (another computer's copy, started there over this one).
TEST(LockFileEnd, OnlyItsOwnFileGoesAtTheEnd) {
    struct TCase {
        const char* Name;
        std::function<void(const std::string& lock)> Replace;
        bool Removed;
    };
    const std::vector<TCase> cases = {
        {"its own", [](const std::string&) {}, true},
        {"another computer's lock made anew",
         [](const std::string& lock) {
             fs::remove(lock);
             WriteFile(lock, ForeignLock());
         },
         false},
        {"another computer's lock renamed over it",
         [](const std::string& lock) {
             WriteFile(lock + ".neu", ForeignLock());
             fs::rename(lock + ".neu", lock);
         },
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFolder folder;
        {
            TLockFile running;
            ASSERT_NO_FATAL_FAILURE(folder.MakeOn(running));
            c.Replace(folder.Lock);
            running.Free();
            EXPECT_FALSE(running.Holds());
        }
        EXPECT_EQ(fs::exists(fs::symlink_status(folder.Lock)), !c.Removed);
        if (!c.Removed) {
            EXPECT_EQ(ReadFile(folder.Lock), ForeignLock());
        }
    }
}

} // namespace
} // namespace sylvenet
