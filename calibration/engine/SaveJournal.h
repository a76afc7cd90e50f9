// Saving a file together with the files beside it that belong to it (a
// project file and its two WAV files), so that whenever the process or the
// machine stops, the folder ends up holding either all the previous files or
// all the new ones.
//
// A save names every file it will create or move in a journal beside the main
// file (".<main file name>-journal", written and flushed to the disk before
// anything else), writes the new files under temporary names, marks the
// journal "ready" once they are complete and on the disk, and then exchanges
// them: the previous companions are moved aside, the new ones renamed in, the
// folder is flushed, and the main file is replaced last, in one rename. The
// rename of the main file is the point of no return: before it, the save is
// undone; after it, it is completed. `recover` (SaveRecover.h), run before a project is opened
// or saved again, does either from what the journal names and what is on the
// disk, and removes the journal. A folder flush that fails (on a file system
// that can flush folders) undoes the save before that rename; after it, the
// new files stay in place but may not be on the disk, and the journal stays
// for `recover`.
//
// A journal is a file anyone could have put in the folder, so recovery acts
// only on the main file's own files: its temporaries and the companions its
// name gives (CompanionsOf), all by plain names in the main file's folder,
// none of them a link. A journal that names anything else, or is damaged
// where it names files, is left as it is and reported (Recovered::unused).
// The journal of a main file that does not exist may name the companions of
// another file (their names leave the main file's extension out): settling
// it removes only its temporaries and puts a previous file back only where
// nothing has taken its name, wherever it is met; it is met by the main
// file's own recovery and by those of the files whose companions' names it
// may hold, and left alone by all others. A journal that cannot be read is
// used by no one.
//
// Every step whose order recovery relies on reaches the disk before the
// next: the previous companions' moves aside before the new ones' renames,
// those before the main file's rename, the previous files' removal before
// the journal's, and, when a save is undone, the previous files' return
// before the removal of the main file's temporary.
//
// A file-system call that fails is never taken for an answer: only ENOENT
// says that a name is free, and only ELOOP or ENXIO from the journal's
// no-follow open (a link; a socket) or a type that is not a regular file
// that it is not a file. Any other
// error stops the step that met it: a save fails (undone before the main
// file's rename, left to the journal after it), a recovery stops with the
// journal kept and says why (Recovered::failure), and nothing a later step
// needs is removed.
//
// Anyone who can add files to the folder could also put a link or another
// file in place of one of the save's names while it runs. Every file a save
// writes is made new (never through a link or over a file that is there),
// the journal is written through the descriptor of the file it made, and
// every step names its files relative to one open descriptor of the folder.
//
// Saves and recoveries in one folder hold the folder's lock (FolderLock, an
// advisory lock on the folder itself, so no lock file is left behind): a
// second program that meets it held leaves the files alone.
//
//     save_journal::FolderLock lock(project.getParentDirectory());
//     if (lock.busy()) ... another program is saving there: refuse ...
//     save_journal::Recovered r = save_journal::recover(project, companionsOf);
//     if (r.unused != juce::File()) ... report the journal not used ...
//     save_journal::recoverAbandoned(project, companionsOf);
//     save_journal::Save save(project);
//     if (save.begin({{excitationWav, true}, {measurementWav, true}})) {
//         ... write save.createMainTemp() and save.newFile(0), save.newFile(1),
//         ... then save.madeNewFile(0), save.madeNewFile(1) once each is closed ...
//         ok ? save.commit() : save.abandon();
//     } else ... save.refusal() says why ...
#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace save_journal {

// A file that changes with the main file: its target, and whether a new file
// replaces it (otherwise the target is removed).
struct Companion
{
    juce::File target;
    bool replaced = true;
};

// A file that could not be put back after a save that did not go through:
// its target, and where the previous file is kept (none: the target holds a
// new file that could not be removed).
struct Unrestored
{
    juce::File target;
    juce::File kept;
};

// The companions' targets a save of the main file may change: files of the
// main file's folder named after it.
using CompanionsOf = std::vector<juce::File> (*)(const juce::File& main);

// The advisory lock (flock) of a folder's saves, held while the object lives.
// Waits a short while for a program holding it; busy when it still does then.
// Where the folder cannot be locked at all (missing, or a file system without
// locks) it is neither held nor busy, and saving goes on as without it. Any
// other error is a failure: nothing is to be read or saved there then.
class FolderLock
{
public:
    explicit FolderLock(const juce::File& folder);
    ~FolderLock();

    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return fd_ >= 0; }
    bool busy() const { return busy_; }
    // Why the folder could not be locked, as "Could not lock the folder <path>: <error>"; "" when nothing failed.
    const std::string& failure() const { return failure_; }
    // Lets the lock go before the object ends.
    void release();

private:
    int fd_ = -1;
    bool busy_ = false;
    std::string failure_;
};

// A folder opened for the steps of a save (SaveFolder.h).
class Folder;

// One save of a main file with its companions.
class Save
{
public:
    explicit Save(const juce::File& main);

    // A file's identity on the disk.
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Identity& o) const { return device == o.device && inode == o.inode; }
    };
    // Abandons a save begun but neither committed nor abandoned.
    ~Save();

    Save(const Save&) = delete;
    Save& operator=(const Save&) = delete;

    // Names the temporary files and writes the journal (a journal left by an
    // earlier save must have been recovered first). The companions' targets
    // are files of the main file's folder; the folder's lock is held. False
    // when the save cannot begin (refusal() says why); nothing is created or
    // moved then.
    bool begin(const std::vector<Companion>& companions);

    enum class Refusal
    {
        none,
        failed,       // the folder or the journal could not be written
        notAFile,     // a target's name holds a folder, a link or anything but a file
        nameTooLong,  // a name the save makes is longer than the folder allows
    };
    Refusal refusal() const { return refusal_; }
    // notAFile: that target.
    const juce::File& refusedTarget() const { return refusedTarget_; }
    // notAFile: what the target's name holds.
    enum class Found { folder, link, other };
    Found refusedFound() const { return refusedFound_; }
    // nameTooLong: by how many bytes the longest name is too long.
    size_t nameExcess() const { return nameExcess_; }

    // Makes the new main file under its temporary name and opens it for
    // writing (the caller closes it); null when it cannot be made.
    FILE* createMainTemp();
    // Where the new main file is written.
    const juce::File& mainTemp() const { return mainTemp_; }
    // Where companion i's new file is to be written (a writer that makes it
    // new, as the WAV writer does); none when it is removed.
    juce::File newFile(size_t i) const;
    // Where companion i's writer writes its new file until it is closed.
    juce::File writerTemporaryOf(size_t i) const;
    // Companion i's new file is written and closed by its writer: notes the
    // file now at its name as the one this save made, the only one it will
    // flush, rename in or remove: the file `written` (the writer's file, as
    // it was before its rename), when given. False when none is there, or
    // another file is; false too when what is there cannot be told, and
    // then the journal is kept when the save gives up, for `recover` to
    // remove the file.
    bool madeNewFile(size_t i, const Identity* written = nullptr);
    // Companion i's writer may have put a file at its name that cannot be
    // identified: the journal is kept when the save gives up.
    void mayHaveMadeNewFile(size_t i);
    // Companion i's writer gave up, and its temporary (the new file's name
    // followed by ".tmp") may still be there: when it is, or when what is
    // there cannot be told, the journal is kept when the save gives up, for
    // `recover` to remove it.
    void writerMayHaveLeft(size_t i);
    // A step of a writer of the save's files failed (of the main file's
    // temporary, or of a new file's writer) on the file at that path, with
    // the error (0: none given): noted as failure() when no step failed
    // before it.
    void failedAt(const char* step, const juce::File& file, int error);

    // What commit did.
    enum class Committed
    {
        done,      // the new files are in place
        undone,    // the previous files are back, all but those listed by `unrestored`,
                   // which the journal keeps for `recover`
        unflushed, // the new files are in place, but the folder could not be flushed
                   // after the main file's rename: they may not have reached the disk,
                   // and the journal and the previous files stay for `recover`
    };
    // The new files are written and closed: puts them in place of the targets.
    Committed commit();
    // The new files were not completed: removes those the save made (never
    // a file someone else put at one of its names) and the journal.
    void abandon();

    const std::vector<Unrestored>& unrestored() const { return unrestored_; }
    // The first file step that failed, as "Could not ..."; "" when none did.
    std::string failure() const;
    // The save gave up or was undone, but not all of it could be: its
    // journal stays, for `recover` to finish.
    bool leftJournal() const { return leftJournal_; }

    // What the journal holds (file names in the main file's folder).
    struct Entry
    {
        std::string target;
        std::string fresh;  // the new file; "" when the target is removed
        std::string kept;   // where the previous target goes; "" when there is none
    };
    struct Record
    {
        std::string mainTemp;
        std::vector<Entry> entries;
        bool ready = false;
    };


private:
    // Settles the record and removes the journal, while it is this save's
    // own, once nothing of the save is left.
    std::vector<Unrestored> settleAndClose(const Record& r);
    // True while the journal's name holds the journal this save made.
    bool journalInPlace() const;
    void closeJournal();

    juce::File main_;
    std::string journalName_;
    juce::File mainTemp_;
    std::unique_ptr<Folder> folder_;
    Record record_;
    std::vector<juce::File> newFiles_;
    bool open_ = false;
    std::vector<Unrestored> unrestored_;
    Refusal refusal_ = Refusal::none;
    juce::File refusedTarget_;
    Found refusedFound_ = Found::other;
    size_t nameExcess_ = 0;
    int journalFd_ = -1;
    Identity journalId_;
    bool mainTempMade_ = false;
    bool mainTempUnknown_ = false;  // made, but its identity could not be told
    Identity mainTempId_;
    std::vector<std::optional<Identity>> newMade_;  // the new files this save made
    std::vector<bool> newUnknown_;                  // a new file whose identity could not be told
    bool leftJournal_ = false;
};

}  // namespace save_journal
