/*
 * Reads a package's lists and installs it into a prefix. CPackletPackage::Open reads the archive
 * directory, then the list entries in a fixed order, decoding text lists with the package's code
 * page, and checks that each listed file is archived once. CPackletInstaller::Check resolves every
 * target through the folder substitutions and proves it lies inside the prefix, keeping results in
 * vectors parallel to the package's lists. Install runs Check unless it has succeeded, then
 * applies directories, files, ini items, registry changes and deletions in that order. A failure
 * returns at once and leaves the earlier changes in place.
 */
#include "packlet/PackletInstaller.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "platform/CaseFold.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Hive.h"
#include "platform/HostFileSystem.h"
#include "platform/PendingRestart.h"
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "talk/Messages.h"

namespace {

// Only these bits are set on installed files; any other archived attribute bits are ignored.
constexpr uint32_t kRestoredAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// True for root itself or a path below it. The character after root must be a separator, so with
// root /a/b, /a/b/c is inside and /a/bc is not; a root ending in / needs none.
bool Inside(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          (root.back() == '/' || path[root.size()] == '/'));
}

// A path with no slash, or one directly under /, gives /, so walking up always ends at /.
std::string HostParent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// C:\a\b.txt gives C:\a; a path without a backslash comes back unchanged.
std::string WinParent(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

// The calendar time of a DOS date and time (local time).
int64_t UnixOfDos(uint16_t dosDate, uint16_t dosTime) {
  // Reverses DosDateTime field by field; seconds are stored halved, so 23 gives 46. tm_isdst -1
  // lets mktime decide whether daylight saving applied.
  struct tm t {};
  t.tm_year = (dosDate >> 9) + 80;
  t.tm_mon = ((dosDate >> 5) & 15) - 1;
  t.tm_mday = dosDate & 31;
  t.tm_hour = dosTime >> 11;
  t.tm_min = (dosTime >> 5) & 63;
  t.tm_sec = (dosTime & 31) * 2;
  t.tm_isdst = -1;
  return int64_t(mktime(&t));
}

}  // namespace

// ---- The package ----------------------------------------------------------

Status CPackletPackage::ReadList(const char* name, std::string& text, bool decode) {
  // Only the first entry with this name counts, read whole under ReadPackletEntry's default limit.
  // Without decode the raw bytes are returned; decoding uses m_codePage, so decoded lists can only
  // be read after the kit options set it.
  text.clear();
  for (const PackletEntry& e : m_entries) {
    if (e.name != name) continue;
    std::string bytes;
    Status s = ReadPackletEntry(*m_file, e, bytes);
    if (!s) return s.Prefixed(m_path);
    if (!decode) {
      text = std::move(bytes);
      return Status::Ok();
    }
    CCodePageDecoder decoder;
    if (!(s = decoder.Open(m_codePage))) return s.Prefixed(m_path);
    size_t bad = 0;
    if (!decoder.Decode(bytes, text, bad)) {
      const size_t line = size_t(std::count(bytes.begin(), bytes.begin() + bad, '\n')) + 1;
      return Status::Corruption(m_path + ": " + FormatString(kTextStubCannotDecode, {name, int(line), m_codePage}));
    }
    return Status::Ok();
  }
  return Status::Corruption(m_path + ": the package lacks its list file " + name);
}

// Order matters: the layout version and kit options are read as raw bytes, the kit options give
// the code page, and only then are the text lists decoded.
Status CPackletPackage::Open(CHostFileSystem& host, const std::string& path, uint32_t fallbackCodePage) {
  m_path = path;
  Status s = host.OpenForRead(path, m_file);
  if (!s) return s;
  if (!(s = ReadPackletDirectory(*m_file, m_entries))) return s.Prefixed(path);
  m_byName.clear();
  // Maps each archived name to its index in m_entries, for FileEntry.
  for (size_t i = 0; i < m_entries.size(); ++i) m_byName.emplace(m_entries[i].name, i);
  std::string text;
  if (!(s = ReadList(kLayoutVersionName, text, false))) return s;
  // Only the first 16 characters of an unknown layout go into the message.
  if (text != kLayoutVersion)
    return Status::NotSupported(path + ": the package has layout \"" + text.substr(0, 16) + "\", this program reads " +
                                kLayoutVersion);
  if (!(s = ReadList(kKitOptionsName, text, false))) return s;
  if (!(s = ParseKitOptions(text, m_options, m_codePage))) return s.Prefixed(path);
  // A package naming code page 0 is decoded with the caller's fallback.
  if (m_codePage == 0) m_codePage = fallbackCodePage;
  if (!(s = ReadList(kFileListName, text, true)) || !(s = ParseFileList(text, m_files))) return s.Prefixed(path);
  if (!(s = ReadList(kDirListName, text, true))) return s;
  m_directories = ListLines(text);
  if (!(s = ReadList(kDeletedFilesName, text, true))) return s;
  m_deletedFiles = ListLines(text);
  if (!(s = ReadList(kDeletedRegistryName, text, true)) || !(s = ParseDeletedRegistry(text, m_deletedRegistry)))
    return s.Prefixed(path);
  if (!(s = ReadList(kIniListName, text, true)) || !(s = ParseIniList(text, m_iniItems))) return s.Prefixed(path);
  if (!(s = ReadList(kRegistryScriptName, m_registryScript, true))) return s;
  // Each archived file once, present in the archive.
  std::vector<bool> seen;
  // seen is indexed by file number and grown on demand. A number met twice is refused, as is one
  // with no archived entry, so later code can take FileEntry of a listed file as non-null.
  for (const FileListEntry& f : m_files) {
    if (size_t(f.index) >= seen.size()) seen.resize(size_t(f.index) + 1);
    if (seen[size_t(f.index)])
      return Status::Corruption(path + ": " + kFileListName + " names the file number " + std::to_string(f.index) + " twice");
    seen[size_t(f.index)] = true;
    if (!FileEntry(f.index))
      return Status::Corruption(path + ": the package lacks " + ArchivedFileName(f.index) + " (" + f.sourcePath + ")");
  }
  return Status::Ok();
}

// Looks up the archived name that the file number maps to; nullptr when no entry has it.
const PackletEntry* CPackletPackage::FileEntry(int index) const {
  auto it = m_byName.find(ArchivedFileName(index));
  return it == m_byName.end() ? nullptr : &m_entries[it->second];
}

Status CPackletPackage::Extract(const PackletEntry& entry, CWritableFile& out) {
  Status s = ExtractPackletEntry(*m_file, entry, out);
  // Only an error gets the package path in front.
  return s ? s : s.Prefixed(m_path);
}

std::string CPackletPackage::Describe() const {
  // The heading takes the options line without its last two characters.
  std::string out = FormatString(kTextStubListHeading, {m_path, KitOptionsLine(m_options).substr(0, KitOptionsLine(m_options).size() - 2), m_codePage});
  out += "\n";
  for (const FileListEntry& f : m_files) {
    const PackletEntry* e = FileEntry(f.index);
    // A file without an archive entry shows size 0.
    out += "file\t" + f.sourcePath + "\t" + std::to_string(e ? e->size : 0) + "\t" + std::to_string(f.modified) +
           (f.version.empty() ? "" : "\t" + f.version) + "\n";
  }
  for (const std::string& d : m_directories) out += "dir\t" + d + "\n";
  for (const std::string& d : m_deletedFiles) out += "delete\t" + d + "\n";
  for (const DeletedRegistryEntry& r : m_deletedRegistry)
    out += "delreg\t" + r.key + (r.wholeKey ? "" : "\t" + (r.valueName.empty() ? std::string("@") : r.valueName)) + "\n";
  std::vector<RegistryScriptValue> values;
  // The unresolved script is parsed here; if it fails to parse, its lines are left out with no
  // error.
  if (ParseRegistryScript(m_registryScript, values)) {
    for (const RegistryScriptValue& v : values)
      out += "reg\t" + v.key + (v.keyOnly ? "" : "\t" + (v.name.empty() ? std::string("@") : v.name)) + "\n";
  }
  for (const IniListEntry& i : m_iniItems)
    out += "ini\t" + i.file + "\t[" + i.section + "]\t" + i.item + "=" + i.after + "\n";
  return out;
}

// ---- The installer ----------------------------------------------------------

struct RegistryChange {
  RegRoot root;
  std::string path;
  bool keyOnly = false;
  std::string name;
  CRegValue value;
};

CPackletInstaller::CPackletInstaller(CPackletPackage& package, const CPrefix& prefix, CFileSystem& files,
                                     CRegistry& registry, CHostFileSystem& host, IMessageBox& questions)
    : m_package(package), m_prefix(prefix), m_files(files), m_registry(registry), m_host(host), m_questions(questions) {}

// Turns one listed path into a Windows path in the prefix and, when hostPath is given, its host
// path. Refused: a path with no drive letter, an empty, . or .. part, characters Windows forbids,
// a bare drive, a drive whose host root is outside the real prefix, and a path whose deepest
// existing part resolves, through links, outside it.
Status CPackletInstaller::TargetPath(const char* list, const std::string& listed, std::string& winPath,
                                     std::string* hostPath) {
  auto outside = [&](const std::string& why) {
    return Status::AccessDenied(FormatString(kTextStubOutside, {list, listed}) + " (" + why + ")");
  };
  std::string resolved;
  Status s = m_folders.Resolve(listed, resolved);
  if (!s) return Status::InvalidArgument(std::string(list) + ": " + s.Message());
  for (char& c : resolved)
    if (c == '/') c = '\\';
  while (resolved.size() > 3 && resolved.back() == '\\') resolved.pop_back();
  const bool drive = resolved.size() >= 3 && std::isalpha(static_cast<unsigned char>(resolved[0])) &&
                     resolved[1] == ':' && resolved[2] == '\\';
  if (!drive) return outside("no full path on a drive");
  // Every part a name: no "..", no ".", no empty part, nothing Windows
  // refuses in a name.
  size_t pos = 3;
  while (pos < resolved.size()) {
    size_t end = resolved.find('\\', pos);
    if (end == std::string::npos) end = resolved.size();
    const std::string part = resolved.substr(pos, end - pos);
    // Parts are checked one at a time, so C:\a\..\b is refused at its .. part rather than
    // collapsed.
    if (part.empty() || part == "." || part == "..") return outside("\"" + part + "\"");
    for (unsigned char c : part)
      if (c < 0x20 || std::string_view("<>:\"|?*").find(char(c)) != std::string_view::npos)
        return outside("a name holds a character Windows refuses");
    pos = end + 1;
  }
  // Once the parts pass, a length of 3 or less can only be the drive root itself.
  if (resolved.size() <= 3) return outside("a drive itself");
  CDrive d;
  if (!(s = m_prefix.GetDrive(resolved[0], d)) || d.hostRoot.empty() || !Inside(d.hostRoot, m_prefixReal))
    return outside(std::string("drive ") + char(std::toupper(static_cast<unsigned char>(resolved[0]))) +
                   ": is not one of the prefix's own");
  std::string host;
  if (!(s = m_prefix.ToHostPath(resolved, host))) return outside(s.Message());
  // The deepest part that exists, links resolved, must lie inside.
  std::string existing = host;
  HostFileStatus status;
  while (!m_host.GetStatus(existing, status, false) && existing != "/") existing = HostParent(existing);
  std::string real;
  // The existing ancestor's real path is compared with the real prefix, so a link anywhere along
  // the way that leads outside is caught.
  if (!(s = m_host.RealPath(existing, real)) || !Inside(real, m_prefixReal)) return outside("a link leaves the prefix");
  winPath = resolved;
  if (hostPath) *hostPath = host;
  return Status::Ok();
}

Status CPackletInstaller::Check() {
  // Cleared first so that a failed Check makes Install check again.
  m_checked = false;
  // TargetPath compares against m_prefixReal, so it is set before any target is resolved.
  Status s = m_host.RealPath(m_prefix.Root(), m_prefixReal);
  if (!s) return s;
  if (!(s = CFolderSubstitutions::Build(m_registry, m_files, m_folders))) return s;
  // Rebuilt together: entry i of each vector matches entry i of the package list it came from, and
  // Install relies on that.
  m_fileTargets.clear();
  m_fileHosts.clear();
  m_dirTargets.clear();
  m_deleteTargets.clear();
  m_iniTargets.clear();
  std::string target, host;
  for (const FileListEntry& f : m_package.Files()) {
    if (!(s = TargetPath(kFileListName, f.sourcePath, target, &host))) return s;
    m_fileTargets.push_back(target);
    m_fileHosts.push_back(host);
  }
  for (const std::string& d : m_package.Directories()) {
    if (!(s = TargetPath(kDirListName, d, target))) return s;
    m_dirTargets.push_back(target);
  }
  for (const std::string& d : m_package.DeletedFiles()) {
    if (!(s = TargetPath(kDeletedFilesName, d, target))) return s;
    m_deleteTargets.push_back(target);
  }
  for (const IniListEntry& i : m_package.IniItems()) {
    if (!(s = TargetPath(kIniListName, i.file, target))) return s;
    m_iniTargets.push_back(target);
  }
  // The registry: tokens resolved in the script's text, where the doubled
  // forms stand in escaped strings; keys must name a root.
  if (!(s = m_folders.Resolve(m_package.RegistryScript(), m_script))) return s.Prefixed(kRegistryScriptName);
  // The resolved script stays in m_script for ApplyRegistry; parsing it here proves every key
  // names a root before anything changes.
  std::vector<RegistryScriptValue> values;
  if (!(s = ParseRegistryScript(m_script, values))) return s.Prefixed(m_package.Path());
  for (const RegistryScriptValue& v : values) {
    RegRoot root;
    std::string path;
    if (!ParseRegKeyPath(v.key, root, path))
      return Status::Corruption(m_package.Path() + ": " + kRegistryScriptName + " line " + std::to_string(v.line) +
                                ": no registry key: " + v.key);
  }
  // A deleted key must lie below a root, so a whole-key deletion never takes a root itself. Value
  // names are resolved only in ApplyRegistry.
  for (const DeletedRegistryEntry& r : m_package.DeletedRegistry()) {
    std::string key;
    RegRoot root;
    std::string path;
    if (!(s = m_folders.Resolve(r.key, key))) return s.Prefixed(kDeletedRegistryName);
    if (!ParseRegKeyPath(key, root, path) || path.empty())
      return Status::Corruption(m_package.Path() + ": " + kDeletedRegistryName + ": no registry key below a root: " + r.key);
  }
  m_checked = true;
  return Status::Ok();
}

// Replace when nothing is there. The packaged time is the listed one, or the archive's DOS time
// when the list gives -1; older means the installed file was last written earlier than that.
bool CPackletInstaller::ShouldReplace(const std::string& target, const FindData* existing, const FileListEntry& entry,
                                      const PackletEntry& archived) {
  if (!existing) return true;
  const int64_t installed = UnixFromFileTime(existing->ftLastWriteTime).tv_sec;
  const int64_t packaged = entry.modified != -1 ? entry.modified : UnixOfDos(archived.dosDate, archived.dosTime);
  const bool older = installed < packaged;
  auto ask = [&] {
    return m_questions.ShowString(kTextStubOverwrite, MsgButtons::kYesNo, {target}, 0) == MsgAnswer::kYes;
  };
  int mode = m_package.Options().overwriteMode;
  // The automatic installation asks nothing.
  if (m_package.Options().quiet && mode <= kOverwriteOlderElseAsk) mode = kOverwriteOlder;
  switch (mode) {
    case kOverwriteAsk: return ask();
    // Asks only when the installed file is not older.
    case kOverwriteOlderElseAsk: return older || ask();
    case kOverwriteNever: return false;
    case kOverwriteOlder: return older;
    // Any other mode replaces.
    default: return true;
  }
}

// archived is non-null because Open refuses packages lacking a listed file. The data goes to a
// temporary file in the target's own directory, gets its modification time, and is renamed over
// the host path; on any failure the temporary file is deleted and the target stays as it was.
Status CPackletInstaller::InstallFile(const FileListEntry& entry, const std::string& target, const std::string& host) {
  const PackletEntry* archived = m_package.FileEntry(entry.index);
  FindData existing;
  HostFileStatus there;
  // A file counts as existing only when both the host and the prefix's file system see it.
  const bool exists = m_host.GetStatus(host, there) && m_files.GetFileStatus(target, existing);
  if (exists && (existing.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return Status::AlreadyExists(target + " is a directory in the prefix; the file cannot take its place");
  if (!ShouldReplace(target, exists ? &existing : nullptr, entry, *archived)) {
    m_notes.push_back(FormatString(kTextStubKept, {target}));
    return Status::Ok();
  }
  const std::string dir = WinParent(target);
  Status s;
  // Parents are created only for a new file and at most once per case-folded directory; Install
  // records the directories it made in the same set.
  if (!exists && m_madeDirectories.insert(FoldCase(dir)).second) s = m_files.CreateDirectories(dir);
  std::string temp;
  if (s) s = m_files.GetTempFileName(dir, "pkl", temp);
  if (!s) return s.Prefixed(target);
  std::unique_ptr<CWritableFile> out;
  s = m_files.OpenForWrite(temp, out);
  if (s) s = m_package.Extract(*archived, *out);
  if (s) s = out->Close();
  out.reset();
  // The same time ShouldReplace compared: the listed one, else the archive's DOS time.
  FILETIME modified = entry.modified != -1 ? FileTimeFromUnix(entry.modified, 0)
                                           : FileTimeFromUnix(UnixOfDos(archived->dosDate, archived->dosTime), 0);
  if (s) s = m_files.SetFileTimes(temp, nullptr, nullptr, &modified);
  std::string tempHost;
  if (s) s = m_files.ToHostPath(temp, tempHost);
  if (s) s = m_host.Rename(tempHost, host, false);
  if (!s) {
    m_files.DeleteFile(temp);
    return s.Prefixed(target);
  }
  // Attributes go on the final name after the rename, limited to read-only, hidden and system; the
  // archive bit is not restored.
  if (archived->attributes & kRestoredAttributes)
    if (!(s = m_files.SetAttributes(target, archived->attributes & kRestoredAttributes))) return s.Prefixed(target);
  ++m_done.files;
  return Status::Ok();
}

// Deletions come first, then the script's values. Check already proved each key parses, so
// ParseRegKeyPath's result is not tested here. A key that cannot be opened is skipped and not
// counted; NotFound from the delete itself is counted.
Status CPackletInstaller::ApplyRegistry() {
  Status s;
  for (const DeletedRegistryEntry& r : m_package.DeletedRegistry()) {
    std::string key, name;
    RegRoot root;
    std::string path;
    if (!(s = m_folders.Resolve(r.key, key)) || !(s = m_folders.Resolve(r.valueName, name))) return s;
    ParseRegKeyPath(key, root, path);
    CRegKey open;
    if (r.wholeKey) {
      // A whole key is deleted from its parent: for Software\A\B, Software\A is opened and the
      // tree B deleted; a one-part path uses the root as parent.
      const size_t slash = path.rfind('\\');
      const std::string parentPath = slash == std::string::npos ? "" : path.substr(0, slash);
      if (!m_registry.OpenKey(root, parentPath, open)) continue;
      s = m_registry.DeleteTree(open, slash == std::string::npos ? path : path.substr(slash + 1));
    } else {
      if (!m_registry.OpenKey(root, path, open)) continue;
      s = m_registry.DeleteValue(open, name);
    }
    if (!s && s.GetCode() != Status::Code::kNotFound) return s.Prefixed(key);
    ++m_done.deleted;
  }
  std::vector<RegistryScriptValue> values;
  if (!(s = ParseRegistryScript(m_script, values))) return s;
  CCodePageDecoder decoder;
  if (!(s = decoder.Open(m_package.CodePage()))) return s;
  for (const RegistryScriptValue& v : values) {
    RegRoot root;
    std::string path;
    ParseRegKeyPath(v.key, root, path);
    CRegKey key;
    if (!(s = m_registry.CreateKey(root, path, key))) return s.Prefixed(v.key);
    if (v.keyOnly) continue;
    CRegValue value;
    if (IsStringType(v.type)) {
      // Strings written as bytes are in the package's code page with their
      // folder tokens inside; a quoted string came with the script's text.
      std::vector<std::string> strings;
      // Splits data at NUL bytes, going past the first only for REG_MULTI_SZ: a, NUL, b, NUL gives
      // a, b and a last empty string.
      size_t start = 0;
      while (true) {
        const size_t zero = v.data.find('\0', start);
        strings.push_back(v.data.substr(start, zero == std::string::npos ? std::string::npos : zero - start));
        if (zero == std::string::npos || v.type != REG_MULTI_SZ) break;
        start = zero + 1;
      }
      for (std::string& one : strings) {
        // Quoted strings were resolved with the whole script in Check; only strings written as
        // bytes still need decoding and resolving.
        if (!v.hexForm) continue;
        std::string decoded, resolved;
        size_t bad = 0;
        if (!decoder.Decode(one, decoded, bad))
          return Status::Corruption(m_package.Path() + ": " +
                                    FormatString(kTextStubCannotDecode, {kRegistryScriptName, v.line, m_package.CodePage()}));
        if (!(s = m_folders.Resolve(decoded, resolved))) return s.Prefixed(kRegistryScriptName);
        one = resolved;
      }
      // A single string takes only the first piece.
      value = v.type == REG_MULTI_SZ ? CRegValue::MultiString(strings) : CRegValue::String(strings[0], v.type);
    } else {
      value = CRegValue::Binary(v.data, v.type);
    }
    if (!(s = m_registry.SetValue(key, v.name, value))) return s.Prefixed(v.key);
    ++m_done.values;
  }
  return Status::Ok();
}

// Runs Check unless it has succeeded, and refuses while IsWineServerRunning reports the prefix's
// server running.
Status CPackletInstaller::Install() {
  Status s;
  if (!m_checked && !(s = Check())) return s;
  if (IsWineServerRunning(m_prefix.Root())) return Status::Busy(FormatString(kTextStubServerRuns, {m_prefix.Root()}));
  // Progress is reported before each item, only when a callback is set.
  auto said = [this](const std::string& path) {
    if (m_progress) m_progress(path);
  };
  for (const std::string& d : m_dirTargets) {
    said(d);
    if (!(s = m_files.CreateDirectories(d))) return s.Prefixed(d);
    // Recorded so InstallFile does not create these directories again.
    m_madeDirectories.insert(FoldCase(d));
    ++m_done.directories;
  }
  for (size_t i = 0; i < m_fileTargets.size(); ++i) {
    said(m_fileTargets[i]);
    if (!(s = InstallFile(m_package.Files()[i], m_fileTargets[i], m_fileHosts[i]))) return s;
  }
  CProfile profiles(m_files, m_prefix);
  for (size_t i = 0; i < m_iniTargets.size(); ++i) {
    const IniListEntry& item = m_package.IniItems()[i];
    said(m_iniTargets[i]);
    std::string section, name, after;
    if (!(s = m_folders.Resolve(item.section, section)) || !(s = m_folders.Resolve(item.item, name)) ||
        !(s = m_folders.Resolve(item.after, after)))
      return s.Prefixed(kIniListName);
    // An empty text after the installation with one before is a removed
    // item; a new item keeps its empty text.
    if (item.after.empty() && !item.before.empty()) {
      s = profiles.DeleteKey(section, name, m_iniTargets[i]);
    } else {
      // The ini file may be new, so its directory is created before writing.
      if (!(s = m_files.CreateDirectories(WinParent(m_iniTargets[i])))) return s.Prefixed(m_iniTargets[i]);
      s = profiles.WriteString(section, name, after, m_iniTargets[i]);
    }
    if (!s) return s.Prefixed(m_iniTargets[i]);
    ++m_done.iniItems;
  }
  if (!(s = ApplyRegistry())) return s;
  // Registry changes are flushed before any deletion begins.
  if (!(s = m_registry.Flush())) return s;
  // Deletions last: files before the directories that held them, as recorded;
  // a directory only when it is empty.
  for (const std::string& d : m_deleteTargets) {
    said(d);
    FindData data;
    // Targets already gone are skipped without counting.
    if (!m_files.GetFileStatus(d, data)) continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A directory that cannot be removed only adds a note; installation goes on.
      if (!m_files.RemoveDirectory(d)) {
        m_notes.push_back(FormatString(kTextStubNotEmpty, {d}));
        continue;
      }
    } else {
      // Clearing read-only lets the delete go through; its result is ignored, and DeleteFile
      // reports any failure.
      if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) m_files.SetAttributes(d, data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
      if (!(s = m_files.DeleteFile(d))) return s.Prefixed(d);
    }
    ++m_done.deleted;
  }
  PendingRestartWork work;
  // m_restartNeeded changes only when the search for pending restart work succeeds.
  if (FindPendingRestartWork(m_registry, m_files, work)) m_restartNeeded = work.Any();
  return Status::Ok();
}
