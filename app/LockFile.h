// The lock file of a settings folder: made by the running copy and held by it
// (flock) from its first moment on, looked at by a start that finds it there,
// removed where nobody holds it, and watched while the copy runs.
//
// Its content is what Qt's own lock file holds (pid, program, computer, the
// computer's id, the boot's id, each line ended), so that an older copy and
// another computer read it as before.
//
// Every step on the lock's name goes through the folder's handle: the folder's
// name may be one Qt cannot hold (no UTF-8), and the name is looked up in the
// same folder each time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace sylvenet {

class TLockFile {
  public:
    // What lies at the lock's name, as one look at it saw it.
    struct TSight {
        enum TKind {
            Gone,
            NotAFile, // a link, a folder, a FIFO, ...: never a living copy's lock
            Held,     // somebody holds flock on it, and it is not another computer's
            Foreign,  // another computer's lock, held or not
            Unheld,   // a complete lock of this computer that nobody holds
            Empty,    // nobody holds it, and it may still be being written
            Damaged,
        } Kind = Gone;
        std::string Content;
        std::string Host;
        unsigned long long Device = 0, Inode = 0;
        bool Same(const TSight& other) const {
            return Kind == other.Kind && Content == other.Content && Device == other.Device &&
                   Inode == other.Inode;
        }
    };
    // Exists: somebody else's file lies at the name; Lost: this one's file
    // was taken over before it was locked; ReadOnly: none can be made.
    enum class TMade { Made, Exists, Lost, ReadOnly };
    // ReadOnly: the folder cannot be written; Stuck: the name cannot be
    // freed for another reason (a folder that is not empty).
    enum class TRemoval { Removed, Changed, ReadOnly, Stuck };

    TLockFile();
    // Frees the lock (see Free).
    ~TLockFile();
    TLockFile(const TLockFile&) = delete;
    TLockFile& operator=(const TLockFile&) = delete;

    // The lock's name in a settings folder.
    static std::string FileName(const std::string& folder);

    // Takes the folder the lock's name lies in; false when it cannot be opened.
    bool Open(const std::string& folder);
    bool IsOpen() const { return FFolder >= 0; }

    // Makes this copy's lock file and takes flock on it. stall: a pause
    // between making the file and locking it, as a loaded machine may take
    // (for the tests).
    TMade Make(std::chrono::milliseconds stall);
    // Whether this copy holds a lock file it made.
    bool Holds() const { return FHandle >= 0; }

    TSight Look() const;
    // Removes what seen saw at the name, if it is still that and nobody holds
    // it (evenIfHeld: whoever holds it). pause: run after the last look at it,
    // just before it goes, where a loaded machine may stall (for the tests).
    TRemoval Remove(const TSight& seen, bool evenIfHeld, const std::function<void()>& pause = {}) const;

    // Looks every interval whether the file at the lock's name is still the
    // one this copy locked, and makes its lock again when it is gone. Only
    // on a thread with an event loop.
    void Watch(std::chrono::milliseconds interval);

    // Removes this copy's lock file, if the name is still its own, and lets
    // go of it.
    void Free();

  private:
    void Check();

    int FFolder = -1; // the settings folder
    // The lock file this copy made and holds flock on, and which file it is.
    int FHandle = -1;
    unsigned long long FDevice = 0, FInode = 0;
    std::unique_ptr<QTimer> FWatch;
};

} // namespace sylvenet
