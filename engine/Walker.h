// The walk of directory trees that the snapshot (FilePhase.cpp), the
// comparison of the directories a snapshot knows and the walk of new trees
// (FileCompare.cpp) all use, so that they decide alike which entries of a
// directory are recorded, which subdirectories are entered, and which are
// left out and why:
// - directories whose name starts with "." are not entered (nor recorded);
// - names holding a backslash (a Linux name may; no Windows path can name
//   such an entry) and entries whose full path would be longer than
//   kMaxScanPath characters are left out, with a trace line;
// - subdirectories that match an ignore pattern are not entered (the
//   patterns of a listing may be none: a new tree is walked whole);
// - the loop guard (CWalkGuard) decides about the other subdirectories:
//   each directory is entered once, a directory on the walk (a bind mount
//   back up the tree) is left out, and a symbolic link to a directory is
//   followed only when it leads out of what the walk covers; other links
//   are recorded as the link itself, a file entry.
// Directories are listed from their parent's open directory, so depth is no
// limit. A listing is read whole (find data, links' own data, and the CRC of
// each file when asked for) before its entries are decided in walk order;
// with the real file system, helper threads list the subdirectories the
// walk will enter next while it works on the one before, so a walk uses
// every core and still decides, records and reports in one order, the same
// as a walk on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileRecord.h"
#include "platform/FileSystem.h"
#include "platform/LoopGuard.h"
#include "platform/Status.h"

struct WalkPrefetch;

// What the walk does with one entry of a listed directory.
enum class WalkKind : uint8_t {
  kFile,     // recorded: a file, or anything else that is no directory
  kLink,     // a symbolic link to a directory, recorded as the link itself and not walked
  kEnter,    // a subdirectory the walk enters
  kLeftOut,  // neither recorded nor entered
};

// What a listing read about a symbolic link to a directory, for the loop
// guard: the link itself, and the directories above where it leads.
struct WalkLinkFacts {
  Status linkStatus;
  FindData linkData;  // the link itself (CFindFile::LinkData)
  Status targetStatus;
  std::vector<FileIdentity> targetChain;  // where it leads, then every directory above, nearest first
};

// The directories above a listed directory, read once for all its links.
struct WalkPlaceFacts {
  Status status;
  std::vector<FileIdentity> chain;  // the listed directory, then every directory above
};

// One entry of a listed directory.
struct WalkEntry {
  FindData data;  // as listed; for kLink the link itself
  FileIdentity identity;  // links followed
  bool isLink = false;
  bool crcRead = false;  // crc holds the file's CRC (the walk was asked for CRCs)
  uint32_t crc = 0;
  WalkKind kind = WalkKind::kFile;
  std::unique_ptr<WalkLinkFacts> link;  // for symbolic links to directories
  std::shared_ptr<WalkPrefetch> prefetch;  // the listing of a subdirectory being read ahead

  std::string_view Name() const { return data.cFileName; }
  bool IsDirectory() const { return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  uint64_t Size() const { return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow; }
  // The entry as a record: its find data, its CRC when read, and, with
  // version, its version text (read now, by its full path).
  void MakeRecord(CFileSystem& fs, std::string_view fullPath, bool version, CFileRecord& record) const;
};

// One directory of a walk, listed.
struct WalkListing {
  std::string path;
  Status status;  // Ok, or why the directory could not be listed (it then has no entries)
  std::vector<WalkEntry> entries;
  std::shared_ptr<CDirHandle> handle;  // to list its subdirectories from
  FileIdentity identity;
  bool hasIdentity = false;
  std::unique_ptr<WalkPlaceFacts> place;  // read when the directory holds links to directories
  // Files whose CRC could not be read, and why (traced in walk order).
  std::vector<std::pair<size_t, std::string>> crcFailures;
  size_t nextDescend = 0;  // where the search for the next subdirectory read ahead starts
};

// Decides about each subdirectory of one scan directory's walk, so that each
// directory is entered once and every walk ends:
// - a directory that is the one being listed or one above it on the walk,
//   or one the walk entered already, is left out;
// - a symbolic link to a directory is followed only when it leads out of
//   what the walk covers: to a directory that lies neither inside one the
//   walk has entered (such as the scan directory's own tree, which the walk
//   reaches through its real names wherever the link is listed) nor above
//   the link (a link back up the tree, to the drive's root or beyond it).
//   Any other link, and one whose place cannot be found, is recorded as the
//   link itself, as a file entry, and is not walked.
class CWalkGuard {
 public:
  enum class Step { kEnter, kRecordLink, kLeaveOut };
  // Starts the walk of a scan directory.
  void Start() { m_entered.Clear(); }
  // The top of the walk: the scan directory itself.
  void EnterTop(const FileIdentity& id) { m_entered.Enter(id); }
  // Decides for a subdirectory (its identity id, links followed); onWalk
  // says whether that is the listed directory or one above it on the walk;
  // link holds what was read about a symbolic link (null for a directory),
  // place the directories above the listed one (read when there are links).
  // kEnter marks it entered; kRecordLink needs the link's own data, and is
  // kLeaveOut when that could not be read. why says why a directory is not
  // entered.
  Step Decide(const FileIdentity& id, const WalkLinkFacts* link, const WalkPlaceFacts* place, bool onWalk,
              std::string& why);

 private:
  bool LeadsOut(const FileIdentity& id, const WalkLinkFacts& link, const WalkPlaceFacts* place, std::string& why);
  CLoopGuard m_entered;
};

// A depth-first walk: a stack of listed directories, the scan directory at
// the bottom. whoForTrace starts the trace lines of what is left out
// ("Snapshot", "Analysis").
class CFileWalker {
 public:
  CFileWalker(CFileSystem& fs, std::string whoForTrace, bool withCrc);
  ~CFileWalker();
  CFileWalker(const CFileWalker&) = delete;
  CFileWalker& operator=(const CFileWalker&) = delete;

  // How many threads list directories ahead of the walk besides the one
  // that walks (0: none). By default one fewer than the machine has cores
  // for the real file system, and none for any other (a wrapper that
  // counts or fails calls sees them in walk order). Set before the first
  // listing.
  void SetHelperThreads(unsigned count);

  // Starts the walk of a scan directory: lists path by its path, with
  // nothing entered yet, as the only directory on the stack. ignore: the
  // patterns of subdirectories not to enter (null for none).
  WalkListing& Start(const std::string& path, const std::vector<std::string>* ignore);
  // Lists the subdirectory name of the top directory (full path path) and
  // makes it the top; by its path when the top has no open directory.
  WalkListing& Descend(std::string_view name, const std::string& path, const std::vector<std::string>* ignore);
  // Leaves the top directory; what was read ahead below it is dropped.
  void Ascend();
  size_t Depth() const { return m_stack.size(); }
  WalkListing& Top() { return *m_stack.back(); }
  WalkListing& At(size_t level) { return *m_stack[level]; }

 private:
  struct Helpers;
  WalkListing& Push(std::unique_ptr<WalkListing> listing, const std::vector<std::string>* ignore, bool top);
  void Decide(WalkListing& listing, const std::vector<std::string>* ignore, bool top);
  void ReadAhead(WalkListing& listing);
  bool OnWalk(const FileIdentity& id) const;
  void TraceLeftOut(const std::string& path, const std::string& why) const;

  CFileSystem& m_fs;
  std::string m_who;
  bool m_withCrc;
  unsigned m_helperCount;
  std::unique_ptr<Helpers> m_helpers;
  std::vector<std::unique_ptr<WalkListing>> m_stack;
  CWalkGuard m_guard;
};
