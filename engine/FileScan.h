// The tests the file phase applies to directory entries, shared by the
// snapshot walk and the comparison of an analysis: the user's ignore
// patterns with their wildcard matcher, the INI-file test, the parent
// directory of a path, and which directories a walk enters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/LoopGuard.h"

class CFileSystem;
class CFindFile;

// Matches text against a pattern of '*', '?', character classes ("[a-c]",
// "[!a-c]" or "[^a-c]") and plain characters, ASCII letters ignoring case.
// A pattern with a '.' also matches a text without one as if the text ended
// in '.' (so "*.*" matches "README"). A '*' that runs out of text gives up
// at once, so "a*b" does not match "a".
bool WildcardMatch(std::string_view pattern, std::string_view text);

// True when one of the ignore patterns matches the full path or the name
// (WildcardMatch), or is a prefix of the full path ignoring case (so
// "C:\TEMP" also leaves out "C:\TEMPORARY").
bool IsIgnored(const std::vector<std::string>& patterns, std::string_view fullPath, std::string_view name);

// The INI-file test: a path ending in ".INI" (any case) whose first line
// that is neither empty nor a ';' comment starts with '['; a file of only
// empty lines counts, one of only comments does not. Lines are read as text
// (a CR before the line feed is dropped), at most 1023 bytes at a time.
// knownSize is the size the listing gave, when known: an empty file is an
// INI file without being opened (pipes and devices list as empty too).
bool IsIniFile(CFileSystem& fs, std::string_view fullPath, const uint64_t* knownSize = nullptr);

// The drive and directory part of a path without a trailing backslash:
// "C:\A" for "C:\A\B", "C:" for "C:\A".
std::string ParentDirectoryOf(std::string_view fullPath);

// The directories one scan directory's walk enters, decided the same way by
// the snapshot and by the comparison of an analysis, so that each directory
// is entered once and every walk ends:
// - a directory that is the one being listed or one above it on the walk (a
//   bind mount back up the tree), or one the walk entered already, is left
//   out;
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
  // Decides for the subdirectory that the open listing returned last (its
  // identity id, links followed); onWalk says whether that is the listed
  // directory or one above it on the walk. kEnter marks it entered.
  // kRecordLink fills linkData with the link itself (CFindFile::LinkData);
  // when that cannot be read the step is kLeaveOut. why says why a
  // directory is not entered.
  Step Decide(CFindFile& listing, const FileIdentity& id, bool isLink, bool onWalk, FindData& linkData,
              std::string& why);

 private:
  bool LeadsOut(CFindFile& listing, const FileIdentity& id, std::string& why);
  CLoopGuard m_entered;
  std::vector<FileIdentity> m_chain;
  // The directories above the listed directory, known for one listed
  // directory at a time.
  FileIdentity m_listed;
  bool m_listedKnown = false;
  Status m_listedStatus;
  std::vector<FileIdentity> m_listedChain;
};
