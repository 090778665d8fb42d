// The install procedure and its completion (see Installer.h).
#include "packrun/Installer.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "packrun/Checksum.h"
#include "packrun/Inflate.h"
#include "packrun/PackCoding.h"
#include "platform/ByteIo.h"
#include "platform/CaseFold.h"
#include "platform/HostFileSystem.h"
#include "platform/PendingRestart.h"
#include "platform/Profile.h"
#include "platform/ShellLink.h"
#include "platform/SpecialFolders.h"
#include "platform/VersionInfo.h"

using namespace packfmt;

namespace {

constexpr char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";

// Maps the package's numbered registry root to a hive. Component roots and entry roots go through
// it in DefaultInstallDir and WriteSettings.
RegRoot RootOf(uint32_t number) {
  switch (number) {
    case 0: return HKEY_CLASSES_ROOT;
    case 2: return HKEY_LOCAL_MACHINE;
    case 3: return HKEY_USERS;
    default: return HKEY_CURRENT_USER;  // 1, and any number above 3
  }
}

// Returns everything before the last backslash, or an empty string when there is none.
// "C:\a\b.txt" gives "C:\a" and "b.txt" gives "". LastPart returns the other side of the same
// split.
std::string Folder(const std::string& path) {
  size_t at = path.find_last_of('\\');
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string LastPart(const std::string& path) {
  size_t at = path.find_last_of('\\');
  return at == std::string::npos ? path : path.substr(at + 1);
}

// Adds a separator only when dir does not already end in one, so "C:\" and "x" give "C:\x". An
// empty dir gives the name alone.
std::string Join(std::string dir, std::string_view name) {
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  return dir + std::string(name);
}

// Lowercases byte by byte. The cast to unsigned char keeps bytes above 127 from reaching
// std::tolower as negative values, which is undefined behaviour.
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Builds the 8-byte header that starts each record: a little-endian 16-bit tag, two zero bytes,
// then the little-endian 32-bit length of the body that follows.
void PutRecordHeader(std::string& out, uint16_t tag, uint32_t length) {
  PutLe16(out, tag);
  out.push_back(0);
  out.push_back(0);
  PutLe32(out, length);
}

// Writes the inflater's output to the temporary file and checksums it.
class CFileSink : public CInflateSink {
 public:
  explicit CFileSink(CWritableFile& file) : m_file(file) {}
  // The checksum covers exactly the bytes the inflater hands over. It never includes the uninstall
  // prefix that Extract writes first. A failed append sets the flag, which lets Extract tell a
  // disk fault from a damaged package when Inflate fails.
  Status Write(const uint8_t* data, size_t n) override {
    m_sum.Update(data, n);
    Status s = m_file.Append(std::string_view(reinterpret_cast<const char*>(data), n));
    if (!s) m_failed = true;
    return s;
  }
  uint32_t Value() const { return m_sum.Value(); }
  // True when the file could not be written (not the package read).
  bool Failed() const { return m_failed; }

 private:
  CWritableFile& m_file;
  CChecksum m_sum;
  bool m_failed = false;
};

// Picks the install state for a failed write. A full disk gets its own state and message; every
// other write fault is a plain write failure.
int WriteState(const Status& s) {
  return s.GetCode() == Status::Code::kDiskFull ? kInstallDiskFull : kInstallWriteFailed;
}

}  // namespace

// Replaces each "#name#" whose name, lowercased, the callback knows, and copies all other text as
// it stands. With windows set to "C:\WIN", "#Windows#\x.ini" gives "C:\WIN\x.ini". A lone "#" with
// no partner is copied as written.
std::string ExpandTokenText(std::string_view text, const std::function<bool(std::string_view, std::string&)>& value) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('#', i);
    if (open == std::string_view::npos) break;
    size_t close = text.find('#', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    std::string v;
    // The callback always sees the name in lowercase, so it has to match lowercase names only.
    if (value(LowerAscii(text.substr(open + 1, close - open - 1)), v)) {
      // A value with a trailing backslash loses it, so "#windows#\x" does not double the
      // separator. A value of 3 characters or fewer, such as "C:\", keeps its backslash.
      if (v.size() > 3 && v.back() == '\\') v.pop_back();
      out += v;
      i = close + 1;
    } else {
      // No token: the first "#" and the text behind it stay, and the second
      // "#" may open a token of its own.
      out.append(text.substr(open, close - open));
      // Take "a#b#c" with no token b. The text "a#b" is copied, and the search resumes at the
      // second "#". That "#" finds no partner, so the loop ends and "#c" is copied as well.
      i = close;
    }
  }
  // Whatever follows the last token, or all of the text when there is no token, is appended
  // unchanged.
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

// Looks up each special folder once; a folder the registry cannot give stays empty. The current
// component's install dir may still equal the package's default text. In that case it is replaced
// by the computed default and written back to the package, so later reads see the same value.
CInstaller::CInstaller(CPackage& package, const CPrefix& prefix, CFileSystem& fs, CRegistry& registry,
                       IMessageBox& questions)
    : m_package(package), m_prefix(prefix), m_fs(fs), m_registry(registry), m_questions(questions) {
  std::string dir;
  if (GetSpecialFolderPath(registry, CSIDL_WINDOWS, dir)) m_windowsDir = dir;
  if (GetSpecialFolderPath(registry, CSIDL_SYSTEM, dir)) m_systemDir = dir;
  if (GetSpecialFolderPath(registry, CSIDL_FONTS, dir)) m_fontsDir = dir;
  if (GetSpecialFolderPath(registry, CSIDL_DESKTOPDIRECTORY, dir)) m_desktopDir = dir;
  if (GetSpecialFolderPath(registry, CSIDL_PROGRAMS, dir)) m_programsDir = dir;
  if (GetSpecialFolderPath(registry, CSIDL_STARTMENU, dir)) m_startMenuDir = dir;
  if (GetSpecialFolderPath(registry, CSIDL_STARTUP, dir)) m_startupDir = dir;
  CRegKey key;
  CRegValue v;
  // Program Files comes only from the machine's CurrentVersion key and only when the value is
  // text. Otherwise it stays empty, and the token "#program files#" is left unexpanded.
  if (registry.OpenKey(HKEY_LOCAL_MACHINE, kCurrentVersion, key) && registry.QueryValue(key, "ProgramFilesDir", v) &&
      v.IsText()) {
    m_programFilesDir = v.data;
  }
  const size_t current = package.CurrentIndex();
  m_installDir = package.InstallDir(current);
  if (m_installDir == package.Components()[current].defaultDir) {
    m_installDir = DefaultInstallDir(current);
    package.SetInstallDir(current, m_installDir);
  }
}

// Switches the package to another component. As the constructor does, it turns a still-default
// install dir into the computed one. m_installDir follows the selection only when the package
// accepted it.
Status CInstaller::SelectComponent(size_t component) {
  Status s = m_package.SelectComponent(component);
  if (!s) return s;
  if (m_package.InstallDir(component) == m_package.Components()[component].defaultDir) {
    m_package.SetInstallDir(component, DefaultInstallDir(component));
  }
  m_installDir = m_package.InstallDir(component);
  return s;
}

// Prefers a directory the component names in the registry, or else one it names in an ini file.
// The ini file is read only when no registry key is set at all. A key that is set but yields no
// text leaves nothing stored.
std::string CInstaller::DefaultInstallDir(size_t component) const {
  const CComponent& c = m_package.Components().at(component);
  std::string stored;
  if (!c.registryKey.empty()) {
    CRegKey key;
    CRegValue v;
    if (m_registry.OpenKey(RootOf(c.registryRoot), c.registryKey, key) &&
        m_registry.QueryValue(key, c.registryValue, v) && v.IsText()) {
      // The text stops at the first NUL and at 260 characters. std::min with npos keeps the 260
      // cap when there is no NUL.
      stored = v.data.substr(0, std::min<size_t>(v.data.find('\0'), 260));
    }
  } else if (!c.iniFile.empty() && !c.iniSection.empty() && !c.iniKey.empty()) {
    CProfile profile(m_fs, m_windowsDir);
    if (!profile.GetString(c.iniSection, c.iniKey, "", stored, ResolveFileReference(c.iniFile))) stored.clear();
  }
  // The longest start of the stored text that is an existing directory.
  while (!stored.empty()) {
    // A bare drive such as "C:" is tested as "C:\". Characters are dropped one at a time, not
    // whole parts. So "C:\Apps\Foo" with no Foo shrinks through "C:\Apps\Fo" and "C:\Apps\F" to
    // "C:\Apps\".
    const uint32_t a = m_fs.GetFileAttributes(stored.size() == 2 && stored[1] == ':' ? stored + "\\" : stored);
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) break;
    stored.pop_back();
  }
  // Only a drive-letter path is rebuilt. The letter is uppercased, and each part from index 3 on
  // takes the name the file system reports for it. A part keeps its written form when the lookup
  // fails or gives an empty name. Empty parts, as from a trailing backslash, are dropped, so
  // "c:\apps\" comes back as "C:\Apps".
  if (stored.size() >= 2 && stored[1] == ':') {
    // Each part as the disk spells it.
    std::string exact = std::string(1, char(std::toupper(static_cast<unsigned char>(stored[0])))) + ":";
    size_t start = 3;
    while (start <= stored.size()) {
      size_t end = stored.find('\\', start);
      if (end == std::string::npos) end = stored.size();
      std::string part = stored.substr(start, end - start);
      if (!part.empty()) {
        FindData data;
        exact += "\\";
        exact += m_fs.GetFileStatus(exact + part, data) && data.cFileName[0] ? std::string(data.cFileName) : part;
      }
      start = end + 1;
    }
    // A result that is just the drive gets its root backslash back, so "C:" becomes "C:\".
    return exact.size() == 2 ? exact + "\\" : exact;
  }
  // Nothing stored, or nothing of it exists on a drive: the package's
  // default (an empty directory would install nowhere).
  std::string dir;
  ExpandTokens(c.defaultDir, dir);
  return dir;
}

CInstaller::~CInstaller() = default;

// Any token the lambda cannot give stays in the text with its "#" marks. This covers an unknown
// name, an empty Program Files, and a package path with no Windows form. The returned status is
// always Ok.
Status CInstaller::ExpandTokens(std::string_view text, std::string& out) const {
  out = ExpandTokenText(text, [this](std::string_view name, std::string& v) {
    if (name == "windows") v = m_windowsDir;
    else if (name == "system") v = m_systemDir;
    else if (name == "program files") {
      if (m_programFilesDir.empty()) return false;
      v = m_programFilesDir;
    } else if (name == "installdir") v = m_installDir;
    else if (name == "sourcedir") {
      std::string win;
      if (!m_prefix.WindowsPathOfHost(m_package.Path(), win)) return false;
      v = Folder(win);
    } else if (name == "date") {
      std::time_t now = std::time(nullptr);
      std::tm tm{};
      localtime_r(&now, &tm);
      // The date is eight digits: year, month, day. tm_year counts from 1900 and tm_mon from 0,
      // hence the two corrections.
      v = std::to_string((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday);
    } else {
      return false;
    }
    return true;
  });
  return Status::Ok();
}

// A reference equal to a file entry's name in the current component, ignoring case, means the
// place that entry is installed to. Any other text is expanded for tokens.
std::string CInstaller::ResolveFileReference(std::string_view text) const {
  for (const CFileEntry& f : m_package.Components()[m_package.CurrentIndex()].files) {
    if (EqualsNoCase(f.name, text)) return DestinationPath(f);
  }
  std::string out;
  ExpandTokens(text, out);
  // A bare name is a file of the Windows directory, as the profile calls
  // read it.
  if (out.find('\\') == std::string::npos) out = Join(m_windowsDir, out);
  return out;
}

// In-place entries sit beside the package itself, so their path is the package's folder plus the
// entry name, and inUse stays false. For other entries the destination picks the folder: 1 is
// Windows, 2 is the shared version-file search, 3 is fonts, and any other value is the install
// dir.
std::string CInstaller::DestinationPath(const CFileEntry& entry, bool* inUse) const {
  if (inUse) *inUse = false;
  if (entry.kind == kKindInPlace) {
    std::string win;
    m_prefix.WindowsPathOfHost(m_package.Path(), win);
    return Join(Folder(win), entry.name);
  }
  switch (entry.destination) {
    case 1: return Join(m_windowsDir, entry.name);
    case 2: {
      // A shared file uses only the last part of the entry name. FindVersionFile picks its folder,
      // and the system directory is used when the search gives none.
      const std::string name = LastPart(entry.name);
      const VersionFileLocation at =
          FindVersionFile(m_fs, true, name, m_windowsDir, m_systemDir, WithoutFinalBackslash(m_installDir));
      std::string path = Join(at.destinationDir.empty() ? m_systemDir : at.destinationDir, name);
      // inUse is set only for destination 2. When the file exists at the path, the search's answer
      // stands. When it does not, inUse is true only if the search's current folder yields this
      // same path.
      if (inUse) {
        *inUse = m_fs.GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES
                     ? at.inUse
                     : at.inUse && !at.currentDir.empty() && EqualsNoCase(Join(at.currentDir, name), path);
      }
      return path;
    }
    case 3: return Join(m_fontsDir, entry.name);
    default: return Join(m_installDir, entry.name);
  }
}

// Checks a Windows path the package will write. It must start with a letter, a colon and a
// backslash, and no part may be "." or "..". A forward slash anywhere after the drive is refused.
// Empty parts, as in "C:\a\\b", pass.
Status CInstaller::CheckInsidePrefix(const std::string& winPath) const {
  auto refuse = [&](const std::string& why) {
    return Status::InvalidArgument("the package names \"" + winPath + "\", " + why);
  };
  if (winPath.size() < 3 || winPath[1] != ':' || winPath[2] != '\\' || !std::isalpha(static_cast<unsigned char>(winPath[0]))) {
    return refuse("which is no absolute path on a drive");
  }
  size_t start = 3;
  while (start <= winPath.size()) {
    size_t end = winPath.find_first_of("\\/", start);
    if (end == std::string::npos) end = winPath.size();
    std::string_view part(winPath.data() + start, end - start);
    if (part == "." || part == ".." || (end < winPath.size() && winPath[end] == '/')) {
      return refuse("which steps out of its folder");
    }
    start = end + 1;
  }
  // The drive must be one the prefix maps. Its host root must equal the prefix root, resolved
  // through RealPath when possible, or lie below it. The appended "/" keeps "/p/prefix2" from
  // passing as inside "/p/prefix".
  CDrive drive;
  if (!m_prefix.GetDrive(char(std::toupper(static_cast<unsigned char>(winPath[0]))), drive) || drive.hostRoot.empty()) {
    return refuse("a drive the prefix does not have");
  }
  std::string root;
  if (!HostFileSystem().RealPath(m_prefix.Root(), root)) root = m_prefix.Root();
  if (drive.hostRoot != root && drive.hostRoot.rfind(root + "/", 0) != 0) {
    return refuse("which lies outside the prefix " + root);
  }
  return Status::Ok();
}

// Swaps the extension of the last part for ext; a dot inside a folder name is not treated as an
// extension. It then raises the last character until the name is free or reaches 'Z'.
// "C:\App\a.dll" with ".$$A" gives "C:\App\a.$$A", or ".$$B" if that name exists. The 'Z' name is
// returned whether or not it is free.
std::string CInstaller::TempName(const std::string& dest, const char* ext) const {
  std::string base = dest;
  size_t slash = base.find_last_of('\\');
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  std::string name = base + ext;
  while (m_fs.GetFileAttributes(name) != INVALID_FILE_ATTRIBUTES && name.back() < 'Z') ++name.back();
  return name;
}

// Reads the file in 16 KiB pieces until a read gives 0 bytes. sum and size then describe the whole
// file. On a failed open or read the status is returned and sum is left unset.
Status CInstaller::FileChecksum(const std::string& winPath, uint32_t& sum, uint64_t& size) const {
  std::unique_ptr<CReadableFile> file;
  Status s = m_fs.OpenForRead(winPath, file);
  if (!s) return s;
  CChecksum c;
  size = 0;
  std::string buf(16384, '\0');
  for (;;) {
    size_t got = 0;
    if (!(s = file->Read(buf.data(), buf.size(), got))) return s;
    if (got == 0) break;
    c.Update(reinterpret_cast<const uint8_t*>(buf.data()), got);
    size += got;
  }
  sum = c.Value();
  return Status::Ok();
}

// Keeps only the first failure; later calls leave state, path and cause as they are. The cause is
// empty when the status passed is Ok, as Cancel and the no-room case pass. It always returns
// false, so a bool method can end with return Fail(...).
bool CInstaller::Fail(int state, std::string path, const Status& cause) {
  if (m_state == kInstallOk) {
    m_state = state;
    m_errorPath = std::move(path);
    m_cause = cause ? std::string() : cause.Message();
  }
  return false;
}

// A copy failure shows only the path and the cause. Other states take their text from the
// package's string table 6, indexed by state number, or a built-in message when the package has
// none. The path fills the placeholder, and any cause follows on its own line.
std::string CInstaller::ErrorMessage() const {
  if (m_state == kInstallOk) return std::string();
  std::string text;
  if (m_state == kInstallCopyFailed) {
    text = m_errorPath + ": " + m_cause;
  } else {
    const std::string& format = m_package.String(6, unsigned(m_state));
    text = format.empty() ? FormatString(50380, {m_errorPath}) : FormatText(format, {m_errorPath});
    if (!m_cause.empty()) text += "\n" + m_cause;
  }
  return text;
}

// Must run before InstallNext. It resets the state, sets the index to -1 so the first InstallNext
// takes entry 0, and creates the data reader. The check on install dir plus "x" tests the folder
// as the parent of a file, so a bare drive root also passes.
Status CInstaller::Start() {
  m_state = kInstallOk;
  m_index = -1;
  // Tokens in the install dir are expanded here, once, before any path is derived from it.
  if (m_installDir.find('#') != std::string::npos) {
    std::string dir;
    ExpandTokens(m_installDir, dir);
    m_installDir = dir;
  }
  m_installDir = WithoutFinalBackslash(m_installDir);
  Status s = CheckInsidePrefix(Join(m_installDir, "x"));
  // Every path the component writes, before the first is written.
  const CComponent& comp = m_package.Components()[m_package.CurrentIndex()];
  std::vector<std::string> paths;
  for (const CFileEntry& f : comp.files) {
    if (f.kind != kKindInPlace) paths.push_back(DestinationPath(f));
    if (!f.desktopName.empty()) paths.push_back(Join(m_desktopDir, f.desktopName + ".lnk"));
    for (std::string folder : ShortcutFolders(f)) paths.push_back(Join(folder, f.shortcutName + ".lnk"));
  }
  for (const CIniEntry& e : comp.iniEntries) paths.push_back(ResolveFileReference(e.file));
  for (const CPatchEntry& e : comp.patches) paths.push_back(ResolveFileReference(e.file));
  if ((comp.flags & kComponentDirInIni) && !comp.iniFile.empty()) paths.push_back(ResolveFileReference(comp.iniFile));
  // Each path is checked only while all earlier checks passed. The first refused path ends the
  // loop and becomes the error, recorded with no path because the message already names it.
  for (size_t i = 0; s && i < paths.size(); ++i) s = CheckInsidePrefix(paths[i]);
  if (!s) {
    Fail(kInstallRefused, std::string(), s);
    return s;
  }
  // Uninstallers of the other products run before the server check. Their failures become
  // problems, never a refusal.
  if (m_package.Flags() & kPackageRunOtherUninstallers) RunOtherUninstallers();
  if (IsWineServerRunning(m_prefix.Root())) {
    s = Status::Busy(FormatString(50381, {m_prefix.Root()}));
    Fail(kInstallRefused, std::string(), s);
    return s;
  }
  // The reader gets the question box. Extract and ApplyDifference turn its Cancelled status into
  // the cancelled state.
  m_reader = std::make_unique<CDataReader>(m_package, &m_questions);
  m_started = true;
  return Status::Ok();
}

// Runs over every file to be placed before installation starts. It sums the space that new and
// growing files need, and probes each existing file that will be replaced now for read and write
// access. It returns the state and also records it through Fail. It changes entries: a font
// already in place drops from recorded to a plain file, which keeps it out of the uninstall log.
int CInstaller::CheckTarget() {
  uint64_t freeBytes = 0, totalBytes = 0;
  // Space is asked of the drive root, the first three characters of the install dir. When that
  // query fails, no room check is made.
  bool known = bool(m_fs.GetDiskFreeSpace(m_installDir.substr(0, 3), freeBytes, totalBytes));
  constexpr uint64_t kCluster = 4096;  // the host's block
  uint64_t needed = 0, largest = 0;
  for (CFileEntry& f : m_package.MutableComponentFiles()) {
    if (f.kind == kKindInPlace || f.kind == kKindDirectory) continue;
    bool inUse = false;
    const std::string dest = DestinationPath(f, &inUse);
    // Sizes are rounded up to whole 4096-byte blocks, so a 5000-byte file counts as 8192. An
    // existing destination adds only what the new file outgrows: 8192 needed over 4096 held adds
    // 4096.
    uint64_t rounded = (uint64_t(f.fileLength) + kCluster - 1) / kCluster * kCluster;
    // The biggest rounded file is added once more on top of the total in the final check.
    largest = std::max(largest, rounded);
    FindData data;
    if (!m_fs.GetFileStatus(dest, data)) {
      needed += rounded;
      continue;
    }
    uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    uint64_t have = (size + kCluster - 1) / kCluster * kCluster;
    if (have < rounded) needed += rounded - have;
    if (f.destination == 3) {
      if (f.kind == kKindRecorded) f.kind = kKindFile;
      continue;
    }
    if (inUse) continue;  // replaced at the next start
    // Opened for reading and for writing (appending nothing changes it).
    auto readWrite = [&]() {
      std::unique_ptr<CReadableFile> in;
      Status s = m_fs.OpenForRead(dest, in);
      if (!s) return s;
      in.reset();
      std::unique_ptr<CWritableFile> out;
      if ((s = m_fs.OpenForAppend(dest, out))) s = out->Close();
      return s;
    };
    Status s = readWrite();
    if (!s) {
      // m_attributesChanged is set whenever the first probe fails, even if no attribute ends up
      // changed. A read-only file is made writable for the second probe only, and its attributes
      // are then put back.
      m_attributesChanged = true;
      const uint32_t attributes = m_fs.GetFileAttributes(dest);
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
          m_fs.SetAttributes(dest, attributes & ~FILE_ATTRIBUTE_READONLY)) {
        s = readWrite();
        m_fs.SetAttributes(dest, attributes);
      }
    }
    if (!s) {
      Fail(kInstallCannotReadWrite, dest, s);
      return kInstallCannotReadWrite;
    }
  }
  // The check compares whole KiB. Needed 8192 plus largest 8192 against 16384 free gives 16 >= 16,
  // which means no room.
  if (known && (largest + needed) / 1024 >= freeBytes / 1024) {
    Fail(kInstallNoRoom, std::string(), Status::Ok());
    return kInstallNoRoom;
  }
  return kInstallOk;
}

// Decides whether an existing file stays in place of the entry's. A file that cannot be opened, or
// has no fixed version info, is replaced without a question. The status is always Ok; the answer
// is in keep.
Status CInstaller::KeepExisting(const CFileEntry& entry, const std::string& dest, bool& keep) {
  keep = false;
  std::unique_ptr<CReadableFile> file;
  if (!m_fs.OpenForRead(dest, file)) return Status::Ok();
  VersionInfo info;
  if (!ReadVersionInfo(*file, dest, info) || !info.hasFixedInfo) return Status::Ok();
  if (entry.flags & kFileCompareVersion) {
    uint64_t have = info.FileVersionNumber();
    // The entry's version joins its two 32-bit halves, high half first, so a plain comparison
    // orders by the high half before the low.
    uint64_t mine = (uint64_t(entry.versionMs) << 32) | entry.versionLs;
    if (have > mine) {
      const std::string& text = m_package.String(6, 29);
      // No is the default: Enter keeps the newer file.
      keep = text.empty() ||
             m_questions.Show(FormatText(text, {dest}), MsgButtons::kYesNo, 1) != MsgAnswer::kYes;
      return Status::Ok();
    }
  }
  // The language check runs only when versions are not compared or the existing file is not newer.
  // It uses the first translation, with the code page in the high 16 bits and the language in the
  // low 16. Here the default button is Yes, and Yes replaces the file.
  if ((entry.flags & kFileCompareLanguage) && !info.translations.empty()) {
    uint32_t have = (uint32_t(info.translations[0].codePage) << 16) | info.translations[0].language;
    if (have != entry.language) {
      keep = m_questions.Show(FormatText(m_package.String(6, 30), {dest}), MsgButtons::kYesNo, 0) != MsgAnswer::kYes;
    }
  }
  return Status::Ok();
}

// Inflates one entry's data into temp and then proves it. An uninstaller gets the package's
// uninstall prefix first, then its data. Each failure is recorded through Fail with the state that
// fits it, and the status is returned. temp is left for the caller to delete.
Status CInstaller::Extract(const CFileEntry& entry, const std::string& temp, bool uninstaller) {
  std::unique_ptr<CWritableFile> file;
  Status s = m_fs.OpenForWrite(temp, file);
  if (!s) {
    Fail(kInstallCannotCreate, temp, s);
    return s;
  }
  if (uninstaller && !(s = file->Append(m_package.UninstallPrefix()))) {
    Fail(WriteState(s), temp, s);
    return s;
  }
  CFileSink sink(*file);
  uint64_t produced = 0;
  // An entry with no stored bytes and no file bytes gives an empty file and never touches the
  // reader.
  if (entry.storedLength > 0 || entry.fileLength > 0) {
    if (!(s = m_reader->Seek(entry.dataOffset))) {
      Fail(s.GetCode() == Status::Code::kCancelled ? kInstallCancelled : kInstallReadFailed, m_package.Path(), s);
      return s;
    }
    CDataSource source(*m_reader, entry.storedLength);
    // The source is bounded by the entry's stored length, and fileLength is Inflate's output cap.
    // So the inflater stops at the file's own size.
    s = Inflate(kPackageCoding, source, sink, entry.fileLength, produced);
    if (!s) {
      // The sink's flag separates the causes. A write fault names the temp file. A read fault
      // names the package. A cancel names nothing.
      if (sink.Failed()) Fail(WriteState(s), temp, s);
      else if (s.GetCode() == Status::Code::kCancelled) Fail(kInstallCancelled, std::string(), s);
      else Fail(kInstallReadFailed, m_package.Path(), s);
      return s;
    }
  }
  if (!(s = file->Close())) {
    Fail(WriteState(s), temp, s);
    return s;
  }
  // The checksum is that of the entry's data, for the uninstaller too (its
  // prefix is the package's own record).
  if (produced != entry.fileLength || sink.Value() != entry.checksum) {
    s = Status::Corruption("the data gives " + std::to_string(produced) + " bytes with checksum " +
                           std::to_string(sink.Value()) + " instead of " + std::to_string(entry.fileLength) +
                           " bytes with " + std::to_string(entry.checksum));
    Fail(kInstallChecksum, DestinationPath(entry), s);
    return s;
  }
  if (!uninstaller) {
    // Read back what was written: the disk holds what the package holds.
    uint32_t sum = 0;
    uint64_t size = 0;
    if (!(s = FileChecksum(temp, sum, size))) {
      Fail(kInstallCannotOpen, temp, s);
      return s;
    }
    if (sum != entry.checksum || size != entry.fileLength) {
      s = Status::Corruption("the file written does not match its checksum");
      Fail(kInstallChecksum, DestinationPath(entry), s);
      return s;
    }
  }
  // Each 64-bit time is split into FILETIME's low half, then its high half.
  if (entry.flags & kFileTimes) {
    FILETIME c{uint32_t(entry.creationTime), uint32_t(entry.creationTime >> 32)};
    FILETIME a{uint32_t(entry.accessTime), uint32_t(entry.accessTime >> 32)};
    FILETIME w{uint32_t(entry.writeTime), uint32_t(entry.writeTime >> 32)};
    if (!(s = m_fs.SetFileTimes(temp, &c, &a, &w))) {
      Fail(kInstallWriteFailed, temp, s);
      return s;
    }
  }
  return Status::Ok();
}

// Reads one stream of a difference entry. It starts with a flags byte and a length in 2 or 4
// little-endian bytes. Then come either that many raw bytes, or a packed size in 2 or 4 bytes
// followed by deflated bytes that must inflate to exactly the length. Flags 0 followed by 05 00
// mean 5 raw bytes, using 8 bytes of left in all.
Status CInstaller::ReadStream(uint64_t& left, std::string& out) {
  auto take = [&](void* buf, size_t n) -> Status {
    // left is the entry's stored bytes not yet used; it falls with every byte taken. So the ops
    // and literal streams together can never read past the entry.
    if (n > left) return Status::Corruption("a difference stream runs past the entry's stored length");
    left -= n;
    size_t got = 0;
    Status s = m_reader->Read(static_cast<uint8_t*>(buf), n, got);
    if (s && got < n) s = Status::Corruption("the data area ends at " + m_reader->Where());
    return s;
  };
  uint8_t flags = 0;
  uint8_t b[4] = {};
  Status s = take(&flags, 1);
  if (!s) return s;
  size_t lenSize = (flags & kStreamLength32) ? 4 : 2;
  if (!(s = take(b, lenSize))) return s;
  uint32_t length = lenSize == 4 ? GetLe32(b) : GetLe16(b);
  if (!(flags & kStreamCompressed)) {
    // The length is checked before the buffer is sized, so a damaged length cannot ask for a huge
    // allocation.
    if (length > left) return Status::Corruption("a difference stream runs past the entry's stored length");
    out.assign(length, '\0');
    return take(out.data(), length);
  }
  size_t packedSize = (flags & kStreamPackedLength32) ? 4 : 2;
  if (!(s = take(b, packedSize))) return s;
  uint32_t packed = packedSize == 4 ? GetLe32(b) : GetLe16(b);
  if (packed > left) return Status::Corruption("a difference stream runs past the entry's stored length");
  std::string raw(packed, '\0');
  if (!(s = take(raw.data(), packed))) return s;
  return InflateBuffer(kPackageCoding, raw.data(), raw.size(), length, out);
}

// Builds a file from a base entry, which may belong to any component, plus this entry's
// difference. The base is copied or extracted into temp, read whole and checked. The operations
// then rebuild the new file from base copies and literal bytes. On success temp holds the new file
// for ReplaceNow; on failure the state is recorded and the caller deletes temp.
Status CInstaller::ApplyDifference(const CFileEntry& entry, const std::string& dest, const std::string& temp) {
  const auto& comps = m_package.Components();
  if (entry.baseComponent >= comps.size() || entry.baseEntry >= comps[entry.baseComponent].files.size()) {
    Status s = Status::Corruption("the difference for " + dest + " names base entry " +
                                  std::to_string(entry.baseEntry) + " of component " +
                                  std::to_string(entry.baseComponent) + ", which the package does not hold");
    Fail(kInstallReadFailed, m_package.Path(), s);
    return s;
  }
  const CFileEntry& base = comps[entry.baseComponent].files[entry.baseEntry];
  Status s;
  if (base.flags & kFileFromStartDir) {
    std::string source;
    m_prefix.WindowsPathOfHost(m_package.Path(), source);
    if (!(s = m_fs.CopyFile(Join(Folder(source), base.name), temp, false))) {
      Fail(kInstallCopyFailed, base.name, s);
      return s;
    }
  } else if (!(s = Extract(base, temp, false))) {
    return s;
  }
  // The base as extracted, its checksum checked.
  std::string old;
  {
    std::unique_ptr<CReadableFile> in;
    if (!(s = m_fs.OpenForRead(temp, in))) {
      Fail(kInstallCannotOpen, temp, s);
      return s;
    }
    // The whole base is held in memory. If the read returns fewer bytes than the size, the
    // checksum below catches it.
    old.assign(size_t(in->Size()), '\0');
    size_t got = 0;
    if (!(s = in->ReadAt(0, old.data(), old.size(), got))) {
      Fail(kInstallCannotOpen, temp, s);
      return s;
    }
    old.resize(got);
  }
  if (ChecksumOf(old.data(), old.size()) != base.checksum) {
    s = Status::Corruption("the base of the difference does not match its checksum");
    Fail(kInstallChecksum, dest, s);
    return s;
  }
  std::string ops, literals;
  uint64_t left = entry.storedLength;
  if (!(s = m_reader->Seek(entry.dataOffset)) || !(s = ReadStream(left, ops)) || !(s = ReadStream(left, literals))) {
    Fail(s.GetCode() == Status::Code::kCancelled ? kInstallCancelled : kInstallReadFailed, m_package.Path(), s);
    return s;
  }
  // Every count and distance is checked against the data it reaches.
  std::string out;
  size_t op = 0, lit = 0;
  // b is the base position just after the last copy. Each distance counts from it, starting at 0.
  int64_t b = 0;
  auto bad = [&](const std::string& why) {
    Status e = Status::Corruption("the difference for " + dest + " at operation byte " + std::to_string(op) + ": " + why);
    Fail(kInstallReadFailed, dest, e);
    return e;
  };
  auto next = [&](uint32_t& v) {
    if (op >= ops.size()) return false;
    v = uint8_t(ops[op++]);
    return true;
  };
  while (op < ops.size()) {
    // A byte with the high bit set holds literals. If bits 5 and 6 are zero, it is a run of 1 to
    // 32 literals and no copy. Otherwise it is 1 to 3 literals followed by a copy of 2 to 33
    // bytes. Byte 0 is a long copy whose two-byte length gets 129 added. Bytes 1 to 127 copy 2 to
    // 128 bytes. For example, 0xA3 gives one literal and a copy of 5.
    uint32_t g = uint8_t(ops[op++]);
    uint32_t literalCount = 0, copy = 0;
    if (g & 0x80) {
      uint32_t n = (g >> 5) & 3;
      if (n == 0) literalCount = (g & 0x1F) + 1;
      else literalCount = n, copy = (g & 0x1F) + 2;
    } else if (g == 0) {
      uint32_t lo = 0, hi = 0;
      if (!next(lo) || !next(hi)) return bad("the operations end inside a length");
      copy = (lo | hi << 8) + 129;
    } else {
      copy = g + 1;
    }
    // The subtraction cannot wrap, because lit never passes the size of the literal stream.
    if (literalCount > literals.size() - lit) return bad("more literal bytes than the literal stream holds");
    out.append(literals, lit, literalCount);
    lit += literalCount;
    if (copy == 0) continue;
    // The first distance byte picks a form. Top bits 11 mean a 22-bit value over three bytes, 10 a
    // 6-bit value in one byte, and a leading 0 a 15-bit value over two bytes. Each value is
    // signed, then pushed away from zero past the shorter forms, so the ranges meet without
    // overlap. One byte covers -32..31. Two bytes cover 32..16415 and -16416..-33. Three bytes
    // cover everything beyond those.
    uint32_t c0 = 0, c1 = 0, c2 = 0;
    if (!next(c0)) return bad("the operations end before a distance");
    int64_t distance = 0;
    if ((c0 & 0xC0) == 0xC0) {
      if (!next(c1) || !next(c2)) return bad("the operations end inside a distance");
      uint32_t n = (c0 & 0x3F) << 16 | c1 << 8 | c2;
      // The three-byte value 0x100000 is an escape. Four more bytes, big-endian, give the distance
      // as a signed 32-bit number.
      if (n == 0x100000) {
        uint32_t d = 0;
        for (int i = 0; i < 4; ++i) {
          uint32_t x = 0;
          if (!next(x)) return bad("the operations end inside a distance");
          d = d << 8 | x;
        }
        distance = int32_t(d);
      } else {
        distance = (n & 0x200000) ? int64_t(n) - 0x400000 : int64_t(n);
        distance += distance < 0 ? -0x4020 : 0x4020;
      }
    } else if (c0 & 0x80) {
      // 0x85 gives +5. 0xA0 has bit 5 set, so it gives 0x20 - 64 = -32.
      distance = (c0 & 0x20) ? int64_t(c0 & 0x3F) - 64 : int64_t(c0 & 0x3F);
    } else {
      if (!next(c1)) return bad("the operations end inside a distance");
      uint32_t n = (c0 & 0x7F) << 8 | c1;
      distance = (n & 0x4000) ? int64_t(n) - 0x8000 : int64_t(n);
      // Bytes 0x40 0x00 give n = 0x4000, which has the sign bit set. That yields -16384, then
      // -16416 after the shift.
      distance += distance < 0 ? -32 : 32;
    }
    int64_t from = b + distance;
    // Each copy must lie wholly inside the base. b then moves to the copy's end.
    if (from < 0 || from + int64_t(copy) > int64_t(old.size())) return bad("a copy reaches outside the base file");
    out.append(old, size_t(from), copy);
    b = from + copy;
    // The size is checked after each copy. Literal-only runs are bounded by the literal stream and
    // by the final check.
    if (out.size() > entry.fileLength) return bad("the result grows beyond the file's length");
  }
  if (out.size() != entry.fileLength || ChecksumOf(out.data(), out.size()) != entry.checksum) {
    s = Status::Corruption("the patched file does not match its checksum");
    Fail(kInstallChecksum, dest, s);
    return s;
  }
  // The result goes to a second name made from temp with its extension swapped for ".$AA", then is
  // renamed over temp. If anything fails before the rename, temp still holds the base and the
  // partial result is deleted.
  const std::string result = TempName(temp, ".$AA");
  std::unique_ptr<CWritableFile> o;
  if (!(s = m_fs.OpenForWrite(result, o))) {
    Fail(kInstallCannotCreate, result, s);
    return s;
  }
  s = o->Append(out);
  if (s) s = o->Close();
  if (!s) {
    m_fs.DeleteFile(result);
    Fail(WriteState(s), result, s);
    return s;
  }
  // Only the write time is set here, and a failure to set it is ignored.
  if (entry.flags & kFileTimes) {
    FILETIME w{uint32_t(entry.writeTime), uint32_t(entry.writeTime >> 32)};
    m_fs.SetFileTimes(result, nullptr, nullptr, &w);
  }
  if (!(s = m_fs.MoveFile(result, temp, true))) {
    m_fs.DeleteFile(result);
    Fail(kInstallWriteFailed, temp, s);
  }
  return s;
}

Status CInstaller::ScheduleAtRestart(const std::string& dest, const std::string& temp) {
  Status s;
  if (m_nt) {
    CRegKey key;
    if (!(s = m_registry.CreateKey(HKEY_LOCAL_MACHINE, kSessionManager, key))) return s;
    CRegValue old;
    std::vector<std::string> list;
    if (m_registry.QueryValue(key, "PendingFileRenameOperations", old)) list = old.Strings();
    list.push_back("\\??\\" + temp);
    list.push_back(dest.empty() ? std::string() : "!\\??\\" + dest);
    s = m_registry.SetValue(key, "PendingFileRenameOperations", CRegValue::MultiString(list));
  } else {
    CProfile profile(m_fs, m_windowsDir);
    s = profile.WriteString("rename", dest.empty() ? "NUL" : dest, temp, Join(m_windowsDir, "WININIT.INI"));
  }
  if (s) {
    m_restartNeeded = true;
    m_journal.push_back({Placed::kPendingTemp, temp, std::string()});
  }
  return s;
}

// Puts temp in dest's place now, or decides what to do when dest is held. entry.state starts as
// kEntryNotReplaced and becomes 0 on a write failure, which lets InstallNext tell the two apart.
// On success the state is Created or Replaced.
Status CInstaller::ReplaceNow(CFileEntry& entry, const std::string& dest, const std::string& temp) {
  entry.state = kEntryNotReplaced;
  uint32_t attributes = m_fs.GetFileAttributes(dest);
  bool existed = attributes != INVALID_FILE_ATTRIBUTES;
  const bool readOnly = existed && (attributes & FILE_ATTRIBUTE_READONLY);
  std::string backup;
  Status s;
  // A read-only dest is made writable first so it can be moved aside.
  if (readOnly && !(s = m_fs.SetAttributes(dest, attributes & ~FILE_ATTRIBUTE_READONLY))) {
    entry.state = 0;
    return s;
  }
  for (;;) {
    if (!existed) break;
    // The old file is moved aside, not deleted, so that a failure or Cancel
    // later can put it back.
    backup = TempName(dest, ".$$B");
    // A file a program of the prefix holds is not replaced under it, as
    // Windows would refuse to delete it.
    s = m_fs.CheckInUse(dest);
    if (s.GetCode() != Status::Code::kBusy) s = m_fs.MoveFile(dest, backup, false);
    // A move that succeeds, or a dest that has vanished meanwhile, goes on to placing temp. Errors
    // other than access denied or busy end the replacement as a write failure.
    if (s || s.GetCode() == Status::Code::kNotFound) break;
    if (s.GetCode() != Status::Code::kAccessDenied && s.GetCode() != Status::Code::kBusy) {
      entry.state = 0;
      return s;
    }
    // In use: the file stays as it was, read-only included.
    if (readOnly) m_fs.SetAttributes(dest, attributes);
    // A held file in the Windows or system folder is replaced at the next start. A held font is
    // left as it is, its temp is dropped, and it still counts as replaced.
    if (entry.destination == 1 || entry.destination == 2) {
      if (!(s = ScheduleAtRestart(dest, temp))) return s;
      entry.state = kEntryReplaced;
      return Status::Ok();
    }
    if (entry.destination == 3) {
      m_fs.DeleteFile(temp);
      entry.state = kEntryReplaced;
      return Status::Ok();
    }
    // Any other held file that already matches the entry's checksum and length counts as replaced.
    // Only a file that differs leads to the question.
    uint32_t sum = 0;
    uint64_t size = 0;
    if (FileChecksum(dest, sum, size) && sum == entry.checksum && size == entry.fileLength) {
      m_fs.DeleteFile(temp);
      entry.state = kEntryReplaced;
      return Status::Ok();
    }
    // Abort is the default: Enter leaves the installation stopped, not a
    // file that is not the package's.
    MsgAnswer a = m_questions.Show(FormatText(m_package.String(6, 22), {dest}), MsgButtons::kAbortRetryIgnore, 0);
    // Retry makes the file writable again and tries the move once more.
    if (a == MsgAnswer::kRetry) {
      if (readOnly) m_fs.SetAttributes(dest, attributes & ~FILE_ATTRIBUTE_READONLY);
      continue;
    }
    m_fs.DeleteFile(temp);
    if (a == MsgAnswer::kIgnore) {
      // The file there is not the package's: nothing is logged for it, so
      // the uninstaller never removes it.
      entry.state = 0;
      return Status::Ok();
    }
    return s;  // Abort: the state stays 27
  }
  // If placing temp fails, the backup moves back to dest and gets its read-only flag again if it
  // had one.
  if (!(s = m_fs.MoveFile(temp, dest, true))) {
    entry.state = 0;  // a write failure, not a file in use
    if (existed && m_fs.MoveFile(backup, dest, false) && readOnly) m_fs.SetAttributes(dest, attributes);
    return s;
  }
  // The journal keeps the path, the backup and the original attributes. Undo uses them to move the
  // old file back and restore its read-only flag; Finish deletes the backup.
  m_journal.push_back({existed ? Placed::kReplaced : Placed::kCreated, dest, backup, attributes});
  // The read-only flag is added on top of the new file's own attributes.
  if (readOnly) m_fs.SetAttributes(dest, m_fs.GetFileAttributes(dest) | FILE_ATTRIBUTE_READONLY);
  entry.state = existed ? kEntryReplaced : kEntryCreated;
  return Status::Ok();
}

// Counts one more user of a shared file under SharedDLLs, keyed by its full path. An existing
// count of 2 becomes 3 and keeps its value type. A value that is missing, or does not read as a
// DWORD, becomes DWORD 1.
Status CInstaller::RaiseSharedCount(const std::string& dest) {
  CRegKey key;
  Status s = m_registry.CreateKey(HKEY_LOCAL_MACHINE, std::string(kCurrentVersion) + "\\SharedDLLs", key);
  if (!s) return s;
  CRegValue v;
  uint32_t count = 0;
  if (m_registry.QueryValue(key, dest, v) && v.GetDword(count)) {
    std::string data;
    PutLe32(data, count + 1);
    v.data = data;  // the type it had
  } else {
    v = CRegValue::Dword(1);
  }
  return m_registry.SetValue(key, dest, v);
}

// Finds the font's full name in its sfnt name table and registers the file under it in both Fonts
// keys of the machine. At most 16 MiB is read. The big-endian readers give 0 past the data's end.
// A file with no usable name stays unregistered and the call returns Ok.
Status CInstaller::RegisterFont(const std::string& dest) {
  std::unique_ptr<CReadableFile> file;
  Status s = m_fs.OpenForRead(dest, file);
  if (!s) return s;
  std::string data(size_t(std::min<uint64_t>(file->Size(), 16u << 20)), '\0');
  size_t got = 0;
  if (!(s = file->ReadAt(0, data.data(), data.size(), got))) return s;
  data.resize(got);
  auto be16 = [&](size_t at) { return at + 2 <= data.size() ? uint32_t(uint8_t(data[at])) << 8 | uint8_t(data[at + 1]) : 0u; };
  auto be32 = [&](size_t at) { return at + 4 <= data.size() ? be16(at) << 16 | be16(at + 2) : 0u; };
  std::string name;
  // numTables sits at offset 4, and at most 40 directory records are read. Each record is 16
  // bytes, starting at offset 12, and holds tag, checksum, offset and length.
  size_t tables = std::min<uint32_t>(be16(4), 40);
  for (size_t t = 0; t < tables; ++t) {
    size_t rec = 12 + t * 16;
    if (rec + 16 > data.size() || data.compare(rec, 4, "name") != 0) continue;
    size_t base = be32(rec + 8);
    size_t length = be32(rec + 12);
    // A name table that lies outside the data, or is too short for its 6-byte header, ends the
    // search.
    if (base > data.size() || length > data.size() - base || length < 6) break;
    size_t count = be16(base + 2);
    size_t strings = base + be16(base + 4);
    std::string mac, windows;
    // Name records are 12 bytes each, starting at offset 6 of the table: platform, encoding,
    // language, then name ID at +6, length at +8 and offset at +10 into the string area. Name ID 4
    // is the full font name, and records must fit within the table length.
    for (size_t r = 0; r < count && base + 6 + (r + 1) * 12 <= base + length; ++r) {
      size_t at = base + 6 + r * 12;
      uint32_t platform = be16(at), nameId = be16(at + 6), len = be16(at + 8), off = be16(at + 10);
      if (nameId != 4 || strings + off + len > base + length) continue;
      std::string text = data.substr(strings + off, len);
      // Mac records are taken as raw bytes. For each platform the last matching record wins, and a
      // Windows or Unicode name is preferred over a Mac one.
      if (platform == 1) {
        mac = text;
      } else if (platform == 3 || platform == 0) {
        std::string plain;  // UTF-16BE, kept where it is plain ASCII
        for (size_t i = 0; i + 1 < text.size(); i += 2) {
          uint32_t c = uint32_t(uint8_t(text[i])) << 8 | uint8_t(text[i + 1]);
          plain.push_back(c < 0x80 ? char(c) : '?');
        }
        windows = plain;
      }
    }
    name = !windows.empty() ? windows : mac;
    break;
  }
  if (name.empty()) return Status::Ok();
  std::string valueName = name + " (TrueType)";
  // The value holds the file name alone, without its folder, as in "Sample (TrueType)"=sample.ttf.
  for (const char* key : {"Software\\Microsoft\\Windows\\CurrentVersion\\Fonts",
                          "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"}) {
    CRegKey k;
    if (!(s = m_registry.CreateKey(HKEY_LOCAL_MACHINE, key, k))) return s;
    if (!(s = m_registry.SetValue(k, valueName, CRegValue::String(LastPart(dest))))) return s;
  }
  return Status::Ok();
}

// The link starts in the target's folder, and an icon number of 0 leaves the icon unset. The
// link's folders are created first without journal entries, unlike MakeFolders.
Status CInstaller::CreateShortcut(const std::string& target, const std::string& link, const std::string& args,
                                  uint16_t icon) {
  ShellLinkInfo info;
  info.target = target;
  info.workingDir = Folder(target);
  info.arguments = args;
  if (icon != 0) {
    info.iconLocation = target;
    info.iconIndex = icon;
  }
  Status s = m_fs.CreateDirectories(Folder(link));
  return s ? WriteShellLink(m_fs, link, info) : s;
}

Status CInstaller::MakeFolders(const std::string& dir) {
  // The levels that are missing, each journaled so that Undo removes them.
  std::vector<std::string> missing;
  // Walks up from dir while each folder is missing; paths of 3 characters or fewer, such as "C:\",
  // are never collected. With only "C:\a" present, "C:\a\b\c" collects c, then b. They are
  // journaled only after creation succeeds, b first, so Undo's reverse walk removes c before b.
  for (std::string d = dir; d.size() > 3 && m_fs.GetFileAttributes(d) == INVALID_FILE_ATTRIBUTES; d = Folder(d)) {
    missing.push_back(d);
  }
  Status s = m_fs.CreateDirectories(dir);
  if (!s) return s;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) m_journal.push_back({Placed::kDirectory, *it, {}});
  return s;
}

// Places the next file entry of the current component and returns true. It returns false when all
// entries are done, when Start has not run, or when a failure or cancel is recorded. Each call
// covers one entry: its folder or file, the shared count, font registration and the desktop link.
// Progress is reported before and after, so entry 1 of 4 reports 25, then 50.
bool CInstaller::InstallNext() {
  if (!m_started || m_state != kInstallOk) return false;
  std::vector<CFileEntry>& files = m_package.MutableComponentFiles();
  ++m_index;
  if (m_index >= long(files.size())) return false;
  CFileEntry& entry = files[size_t(m_index)];
  entry.state = 0;
  bool inUse = false;
  const std::string dest = DestinationPath(entry, &inUse);
  if (m_progress) m_progress(int(m_index * 100 / long(files.size())), dest);
  // The uninstaller's path is remembered for Finish, which writes the log into that file.
  if (entry.flags & kFileUninstaller) m_uninstaller = dest;
  Status s;
  if (entry.kind == kKindDirectory) {
    if (!(s = MakeFolders(dest))) return Fail(kInstallCannotCreate, dest, s);
  } else if (entry.kind != kKindInPlace) {
    bool keep = false;
    if (inUse) {
      // A shared file in use that already is the package's stays untouched.
      uint32_t sum = 0;
      uint64_t size = 0;
      keep = FileChecksum(dest, sum, size) && sum == entry.checksum && size == entry.fileLength;
    }
    // The version and language questions are asked only when there is a file to compare against.
    if (!keep && (entry.flags & (kFileCompareVersion | kFileCompareLanguage)) &&
        m_fs.GetFileAttributes(dest) != INVALID_FILE_ATTRIBUTES) {
      KeepExisting(entry, dest, keep);
    }
    if (!keep) {
      if (!(s = MakeFolders(Folder(dest)))) return Fail(kInstallCannotCreate, dest, s);
      const std::string temp = TempName(dest, ".$$A");
      if (entry.flags & kFileFromStartDir) {
        std::string source;
        m_prefix.WindowsPathOfHost(m_package.Path(), source);
        if (!(s = m_fs.CopyFile(Join(Folder(source), entry.name), temp, false))) {
          return Fail(kInstallCopyFailed, entry.name, s);
        }
        uint32_t a = m_fs.GetFileAttributes(temp);
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) {
          // A copy that arrives read-only loses the flag.
          m_fs.SetAttributes(temp, a & ~FILE_ATTRIBUTE_READONLY);
        }
      } else if (entry.flags & kFileDifference) {
        if (!ApplyDifference(entry, dest, temp)) {
          m_fs.DeleteFile(temp);
          return false;
        }
      } else if (!Extract(entry, temp, entry.flags & kFileUninstaller)) {
        m_fs.DeleteFile(temp);
        return false;
      }
      if (inUse) {
        // Replaced when the prefix starts next; logged like a file replaced
        // now, so that the uninstaller counts it down again.
        if (!(s = ScheduleAtRestart(dest, temp))) {
          m_fs.DeleteFile(temp);
          return Fail(kInstallWriteFailed, dest, s);
        }
        entry.state = kEntryReplaced;
      } else if (!(s = ReplaceNow(entry, dest, temp))) {
        m_fs.DeleteFile(temp);
        // The state ReplaceNow leaves picks the message. If it is still kEntryNotReplaced, the old
        // file could not be replaced; anything else is a write failure.
        return Fail(entry.state == kEntryNotReplaced ? kInstallNotReplaced : kInstallWriteFailed, dest, s);
      }
    }
    // The uninstaller itself gets no logged state, so WriteUninstallRecords never lists it.
    if (entry.flags & kFileUninstaller) entry.state = 0;
    // Shared counting and font registration run for kept files too. A font that cannot be
    // registered is only a problem, not a failure.
    if (entry.destination != 0 && entry.shared == 1 && !(s = RaiseSharedCount(dest))) {
      return Fail(kInstallWriteFailed, dest, s);
    }
    if (entry.destination == 3 && !(s = RegisterFont(dest))) Problem(dest, s);
  }
  if (!entry.desktopName.empty() && !m_desktopDir.empty()) {
    const std::string link = Join(m_desktopDir, entry.desktopName + ".lnk");
    // Only a link that did not exist before is journaled, so Undo never deletes a link that was
    // already there.
    bool made = m_fs.GetFileAttributes(link) == INVALID_FILE_ATTRIBUTES;
    if (!(s = CreateShortcut(dest, link, entry.desktopArgs, 0))) Problem(link, s);
    else if (made) m_journal.push_back({Placed::kCreated, link, std::string()});
  }
  if (m_progress) m_progress(int((m_index + 1) * 100 / long(files.size())), dest);
  return true;
}

void CInstaller::Problem(const std::string& what, const Status& s) {
  m_problems.push_back(FormatString(50382, {what, s.Message()}));
}

// Splits the entry's folder list on ';' and turns each part into a folder. "#Start Menu#" and
// "#Startup#" name those folders, an empty part means the Programs folder, and any other part is a
// subfolder of Programs. "Tools;#Startup#;" gives Programs\Tools and Startup, because a trailing
// empty part is dropped. An empty list gives Programs itself.
std::vector<std::string> CInstaller::ShortcutFolders(const CFileEntry& f) const {
  std::vector<std::string> folders;
  if (f.shortcutName.empty()) return folders;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = f.shortcutFolders.find(';', start);
    std::string part = f.shortcutFolders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) {
      if (!part.empty() || parts.empty()) parts.push_back(part);
      break;
    }
    parts.push_back(part);
    start = end + 1;
  }
  for (const std::string& part : parts) {
    std::string folder = EqualsNoCase(part, "#Start Menu#") ? m_startMenuDir
                         : EqualsNoCase(part, "#Startup#")  ? m_startupDir
                         : part.empty()                     ? m_programsDir
                                                            : Join(m_programsDir, part);
    folders.push_back(WithoutFinalBackslash(folder));
  }
  return folders;
}

// Creates the start-menu links of every entry. Each link is checked against the prefix again; a
// failing one is noted and skipped, and the earliest failure is returned. When links is given, it
// receives each made link's folder and file name for the uninstall record. m_newMenuLinks receives
// the full path for AfterPages.
Status CInstaller::WriteShortcuts(std::vector<std::pair<std::string, std::string>>* links) {
  Status first;
  for (const CFileEntry& f : m_package.Components()[m_package.CurrentIndex()].files) {
    for (const std::string& folder : ShortcutFolders(f)) {
      const std::string link = Join(folder, f.shortcutName + ".lnk");
      Status s = CheckInsidePrefix(link);
      if (s) s = CreateShortcut(DestinationPath(f), link, f.shortcutArgs, f.icon);
      if (!s) {
        Problem(link, s);
        if (first) first = s;
        continue;
      }
      if (links) links->push_back({folder, f.shortcutName + ".lnk"});
      m_newMenuLinks.push_back(link);
    }
  }
  return first;
}

// Appends the install log, the shortcut record and the Uninstall-key record to the placed
// uninstaller, then closes it with an end record. The uninstaller must end in an 8-byte record
// header, which the log's header overwrites.
Status CInstaller::WriteUninstallRecords(std::vector<std::pair<std::string, std::string>>& links) {
  std::unique_ptr<CReadableFile> in;
  Status s = m_fs.OpenForRead(m_uninstaller, in);
  std::string bytes;
  if (s) {
    bytes.resize(size_t(in->Size()));
    size_t got = 0;
    s = in->ReadAt(0, bytes.data(), bytes.size(), got);
    bytes.resize(got);
    in.reset();
  }
  if (!s) return s;
  if (bytes.size() < 8) {
    return Status::Corruption(m_uninstaller + " is " + std::to_string(bytes.size()) +
                              " bytes long and has no room for its records");
  }
  const size_t p = bytes.size();
  const std::string dir = m_installDir + "\\";
  std::string log;
  uint32_t count = 0;
  // Each item holds a 2-byte length and its folder, shown relative to the install dir, then a
  // 2-byte length and its name, then a code byte. With install dir "C:\App", "C:\App\bin\x.exe" is
  // logged as ".\bin" and "x.exe"; a file in "C:\App" itself shows ".".
  auto item = [&](const std::string& path, uint8_t code) {
    std::string folder = Folder(path);
    std::string shown;
    if (EqualsNoCase(folder + "\\", dir)) shown = ".";
    else if (folder.size() > dir.size() && EqualsNoCase(folder.substr(0, dir.size()), dir)) shown = ".\\" + folder.substr(dir.size());
    else shown = folder;
    std::string name = LastPart(path);
    PutLe16(log, uint16_t(shown.size()));
    log += shown;
    PutLe16(log, uint16_t(name.size()));
    log += name;
    log.push_back(char(code));
    ++count;
  };
  // Directories are always logged. Recorded files are logged only when Replaced or Created, with
  // bits for shared, font and registered. Each entry's desktop link is logged too.
  for (const CFileEntry& f : m_package.Components()[m_package.CurrentIndex()].files) {
    std::string dest = DestinationPath(f);
    if (f.kind == kKindDirectory) {
      item(dest, 0);
    } else if (f.kind == kKindRecorded && (f.state == kEntryReplaced || f.state == kEntryCreated)) {
      uint8_t code = 0;
      if (f.destination != 0 && f.shared == 1) code |= kLogShared;
      if (f.destination == 3) code |= kLogFont;
      if (f.special == 2) code |= kLogRegistered;
      item(dest, code);
    }
    if (!f.desktopName.empty() && !m_desktopDir.empty()) item(Join(m_desktopDir, f.desktopName + ".lnk"), 0);
  }
  // The last 8 bytes of the uninstaller are the header of the log record.
  std::string header;
  // The log's length includes the 4-byte item count written before the items.
  PutRecordHeader(header, kTagPicture, uint32_t(4 + log.size()));
  bytes.replace(p - 8, 8, header);
  PutLe32(bytes, count);
  bytes += log;
  std::string shortcuts;
  PutLe32(shortcuts, uint32_t(links.size()));
  for (const auto& [folder, name] : links) {
    PutLe16(shortcuts, uint16_t(folder.size()));
    shortcuts += folder;
    PutLe16(shortcuts, uint16_t(name.size()));
    shortcuts += name;
  }
  // The shortcut record is written only when there are links.
  if (!links.empty()) {
    PutRecordHeader(bytes, kTagBackground, uint32_t(shortcuts.size()));
    bytes += shortcuts;
  }
  const std::string product = m_package.Components()[m_package.CurrentIndex()].product;
  if (!product.empty()) {
    std::string key = std::string(kCurrentVersion) + "\\Uninstall\\" + product;
    // The Uninstall-key record holds the root in 4 bytes and the key behind a 2-byte length, hence
    // 6 plus the key's length.
    PutRecordHeader(bytes, 0x1238, uint32_t(key.size() + 6));
    PutLe32(bytes, HKEY_LOCAL_MACHINE);
    PutLe16(bytes, uint16_t(key.size()));
    bytes += key;
  }
  PutRecordHeader(bytes, kTagEnd, 0);
  // Written beside it and renamed over it: a failed write leaves the placed
  // uninstaller as it was.
  const std::string temp = TempName(m_uninstaller, ".$$A");
  std::unique_ptr<CWritableFile> out;
  if (!(s = m_fs.OpenForWrite(temp, out))) return s;
  s = out->Append(bytes);
  if (s) s = out->Close();
  if (s) s = m_fs.MoveFile(temp, m_uninstaller, true);
  if (!s) m_fs.DeleteFile(temp);
  return s;
}

// Writes a token-expanded replacement into a file, either at a fixed offset or right after the
// first match of a pattern. The old file is kept beside it as a numbered .bak. An empty
// replacement, an empty pattern, or a pattern not found changes nothing and returns Ok.
Status CInstaller::PatchFile(const std::string& file, const CPatchEntry& patch) {
  std::string text;
  ExpandTokens(patch.replacement, text);
  if (text.empty()) return Status::Ok();
  std::unique_ptr<CReadableFile> in;
  Status s = m_fs.OpenForRead(file, in);
  if (!s) return s;
  constexpr uint64_t kMaxPatched = uint64_t(256) << 20;
  if (in->Size() > kMaxPatched) return Status::InvalidArgument(file + " is too large to be patched");
  std::string bytes(size_t(in->Size()), '\0');
  size_t got = 0;
  if (!(s = in->ReadAt(0, bytes.data(), bytes.size(), got))) return s;
  bytes.resize(got);
  in.reset();
  size_t at = 0;
  // 0xFFFFFFFF marks search mode. An offset equal to the file size appends the text.
  if (patch.offset != 0xFFFFFFFFu) {
    // Text written at an offset the file does not reach would leave a gap
    // of zeros: refused.
    if (patch.offset > bytes.size()) {
      return Status::InvalidArgument("the patch of " + file + " writes at offset " + std::to_string(patch.offset) +
                                     ", behind the end of the file (" + std::to_string(bytes.size()) + " bytes)");
    }
    at = patch.offset;
  } else {
    // The whole file is searched: a pattern never falls between two windows.
    if (patch.pattern.empty()) return Status::Ok();
    size_t found = bytes.find(patch.pattern);
    if (found == std::string::npos) return Status::Ok();
    at = found + patch.pattern.size();
  }
  // The text overwrites as many bytes as it holds and grows the file if needed. "abcdef" with
  // pattern "cd" and text "XYZ" becomes "abcdXYZ".
  if (at + text.size() > bytes.size()) bytes.resize(at + text.size());
  bytes.replace(at, text.size(), text);
  // Written beside it and renamed over it: a failed write loses nothing.
  const std::string temp = TempName(file, ".$$A");
  std::unique_ptr<CWritableFile> out;
  if (!(s = m_fs.OpenForWrite(temp, out))) return s;
  s = out->Append(bytes);
  if (s) s = out->Close();
  uint32_t attributes = m_fs.GetFileAttributes(file);
  // The file as it was stays beside it, so that the change can be taken back.
  std::string backup = file + ".bak";
  // The first free name among ".bak", ".bak2", ".bak3" and so on is used.
  for (int n = 2; m_fs.GetFileAttributes(backup) != INVALID_FILE_ATTRIBUTES; ++n) backup = file + ".bak" + std::to_string(n);
  // The backup is made after the new content is written and before the rename. Any failure deletes
  // both temp and backup.
  if (s) s = m_fs.CopyFile(file, backup, true);
  if (s) s = m_fs.MoveFile(temp, file, true);
  if (!s) {
    m_fs.DeleteFile(temp);
    m_fs.DeleteFile(backup);
    return s;
  }
  // The original attributes are put back on the new content. m_patched keeps the file with its
  // backup.
  if (attributes != INVALID_FILE_ATTRIBUTES) m_fs.SetAttributes(file, attributes);
  m_patched.push_back({file, backup});
  return Status::Ok();
}

// Writes the install dir to the registry and the ini file when the component asks, then its ini
// entries, registry entries and patches. Every step runs even after an earlier one fails. Failures
// become problems, and the first is returned.
Status CInstaller::WriteSettings() {
  const CComponent& comp = m_package.Components()[m_package.CurrentIndex()];
  Status first;
  auto note = [&](const std::string& what, const Status& s) {
    if (s) return;
    Problem(what, s);
    if (first) first = s;
  };
  CProfile profile(m_fs, m_windowsDir);
  if ((comp.flags & kComponentDirInRegistry) && !comp.registryKey.empty()) {
    CRegKey key;
    Status s = m_registry.CreateKey(RootOf(comp.registryRoot), comp.registryKey, key);
    if (s) s = m_registry.SetValue(key, comp.registryValue, CRegValue::String(m_installDir));
    note(comp.registryKey, s);
  }
  if ((comp.flags & kComponentDirInIni) && !comp.iniFile.empty() && !comp.iniSection.empty() && !comp.iniKey.empty()) {
    std::string file = ResolveFileReference(comp.iniFile);
    note(file, profile.WriteString(comp.iniSection, comp.iniKey, m_installDir, file));
  }
  for (const CIniEntry& e : comp.iniEntries) {
    std::string file = ResolveFileReference(e.file);
    // Flag bit 1 leaves an existing non-empty value as it is.
    if (e.flags & 1) {
      std::string have;
      if (profile.GetString(e.section, e.key, "", have, file) && !have.empty()) continue;
    }
    std::string value;
    ExpandTokens(e.value, value);
    note(file, profile.WriteString(e.section, e.key, value, file));
  }
  for (const CRegEntry& e : comp.regEntries) {
    CRegKey key;
    Status s = m_registry.CreateKey(RootOf(e.root), e.key, key);
    // For registry entries the same test is made only when the key could be created.
    if (s && (e.flags & 1)) {
      CRegValue have;
      if (m_registry.QueryValue(key, e.name, have) && !have.data.empty()) continue;
    }
    std::string value;
    ExpandTokens(e.value, value);
    if (s) s = m_registry.SetValue(key, e.name, CRegValue::String(value));
    note(std::string(RegRootName(RootOf(e.root))) + "\\" + e.key, s);
  }
  for (const CPatchEntry& e : comp.patches) {
    std::string file = ResolveFileReference(e.file);
    note(file, PatchFile(file, e));
  }
  return first;
}

// Runs a program through the prefix's loader with the prefix's environment. With no loader or
// runner, it notes NotSupported as a problem. A non-zero exit code becomes an IOError, and any
// failure is noted as a problem.
Status CInstaller::RunWindowsProgram(std::vector<std::string> args, const std::string& what, bool waitForServer) {
  if (!m_wine || !m_runner) {
    Status s = Status::NotSupported(FormatString(50393, {what}));
    m_problems.push_back(s.Message());
    return s;
  }
  ProgramRun run;
  run.args = {m_wine->loader};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.environment = WineEnvironment(m_prefix);
  int code = 0;
  Status s = m_runner->Run(run, code);
  if (s && code != 0) s = Status::IOError(FormatString(50394, {what, code}));
  // The prefix's server is let end before anything else touches the hives.
  if (waitForServer) {
    ProgramRun wait;
    wait.args = {m_wine->server, "-w"};
    wait.environment = run.environment;
    int waitCode = 0;
    Status w = m_runner->Run(wait, waitCode);
    // The server wait's failure counts only when the program itself succeeded.
    if (s && !w) s = w;
  }
  if (!s) Problem(what, s);
  return s;
}

// For each other component that has a product and whose first file is an uninstaller, runs the
// registered UninstallString with "/X" added. This happens only if the first word of that string
// is an existing file. The earliest failing run is returned.
Status CInstaller::RunOtherUninstallers() {
  Status first;
  const auto& comps = m_package.Components();
  for (size_t ci = 0; ci < comps.size(); ++ci) {
    const CComponent& c = comps[ci];
    if (ci == m_package.CurrentIndex() || c.product.empty() || c.files.empty() ||
        !(c.files[0].flags & kFileUninstaller)) {
      continue;
    }
    CRegKey key;
    CRegValue v;
    if (!m_registry.OpenKey(HKEY_LOCAL_MACHINE, std::string(kCurrentVersion) + "\\Uninstall\\" + c.product, key) ||
        !m_registry.QueryValue(key, "UninstallString", v) || !v.IsText()) {
      continue;
    }
    std::vector<std::string> args = SplitWindowsCommandLine(v.data);
    if (args.empty() || m_fs.GetFileAttributes(args[0]) == INVALID_FILE_ATTRIBUTES) continue;
    args.push_back("/X");
    const std::string program = args[0];
    Status s = RunWindowsProgram(args, program);
    if (!s) {
      if (first) first = s;
      continue;
    }
    // Only an uninstaller in the component's own folder is removed: the
    // registry value may name any file.
    std::string dir;
    ExpandTokens(m_package.InstallDir(ci), dir);
    dir = WithoutFinalBackslash(dir);
    if (!(program.size() > dir.size() + 1 && EqualsNoCase(program.substr(0, dir.size() + 1), dir + "\\"))) continue;
    Status d = m_fs.DeleteFile(program);
    if (!d && d.GetCode() != Status::Code::kNotFound) Problem(program, d);
  }
  return first;
}

// Runs the post-install programs and returns the earliest failure. These are the registrations,
// the menu-link registration, the screen-saver installation and the offered program.
Status CInstaller::AfterPages(bool runProgram) {
  Status first;
  auto note = [&](const Status& s) {
    if (!s && first) first = s;
  };
  const bool singlePage = m_package.SinglePage().has_value();
  const CFileEntry* screenSaver = nullptr;
  const CFileEntry* program = nullptr;
  for (const CFileEntry& f : m_package.Components()[m_package.CurrentIndex()].files) {
    if (f.special == 1) screenSaver = &f;
    if (f.offer == 2) program = &f;
    // Every entry with special 2 is registered silently. Only the last screen saver and the last
    // offered program found are used.
    if (f.special == 2) note(RunWindowsProgram({"regsvr32", "/s", DestinationPath(f)}, DestinationPath(f)));
  }
  // A menu entry the desktop does not show is said, but the link is there:
  // it does not fail the installation.
  for (const std::string& link : m_newMenuLinks) RunWindowsProgram({"winemenubuilder.exe", link}, link);
  if (!singlePage && screenSaver) {
    note(RunWindowsProgram({"rundll32", "desk.cpl,InstallScreenSaver", DestinationPath(*screenSaver)},
                           DestinationPath(*screenSaver)));
  }
  // The offered program starts only when asked, outside single-page mode, and with no restart
  // pending.
  if (runProgram && !singlePage && !m_restartNeeded && program) {
    // Started, not waited for: the program runs on after packrun.
    note(RunWindowsProgram({"start", "/d", m_installDir, DestinationPath(*program)}, DestinationPath(*program),
                           false));
  }
  return first;
}

// Opens the last entry offered as a document. With Wine, it goes through the prefix's "start
// /unix"; otherwise through xdg-open on the host. The document must have been placed.
Status CInstaller::OpenDocument() {
  const CFileEntry* document = nullptr;
  for (const CFileEntry& f : m_package.Components()[m_package.CurrentIndex()].files) {
    if (f.offer == 1) document = &f;
  }
  if (!document) return Status::NotFound("the package offers no document");
  const std::string path = DestinationPath(*document);
  std::string host;
  Status s = m_fs.ToHostPath(path, host);
  if (s && m_fs.GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) s = Status::NotFound(path + " was not placed");
  if (!s) return s;
  if (m_wine && m_runner) return RunWindowsProgram({"start", "/unix", host}, path, false);
  const std::string opener = FindProgramOnPath("xdg-open");
  if (opener.empty()) return Status::NotSupported(FormatString(50393, {path}));
  CProgramRunner local;
  ProgramRun run;
  run.args = {opener, host};
  int code = 0;
  // Without a runner, a local one is used for the host opener.
  s = (m_runner ? *m_runner : local).Run(run, code);
  if (s && code != 0) s = Status::IOError(FormatString(50394, {opener, code}));
  return s;
}

// A restart is wanted after success when a file awaits replacement, or when the package's string
// 5/8 is not empty. Single-page mode never wants one.
bool CInstaller::RestartWanted() const {
  if (m_state != kInstallOk || m_package.SinglePage().has_value()) return false;
  return m_restartNeeded || !m_package.String(5, 8).empty();
}

std::string CInstaller::RestartQuestion() const {
  const std::string& text = m_package.String(5, 7);
  return text.empty() ? FormatString(50608, {m_prefix.Root()}) : text;
}

// The pending-restart flag clears only when the restart succeeds.
Status CInstaller::RestartPrefix(CProgramRunner& runner, bool useWine) {
  Status s = RestartMachine(m_prefix, m_registry, m_fs, runner, useWine);
  if (s) m_restartNeeded = false;
  return s;
}

// Records a cancel unless a failure came first. InstallNext then stops, and Finish undoes what was
// placed.
void CInstaller::Cancel() {
  Fail(kInstallCancelled, std::string(), Status::Ok());
}

// Walks the journal newest first. Created files and pending temps are deleted, replaced files get
// their backup and read-only flag back, and made folders are removed. Paths that are already gone
// are ignored.
void CInstaller::Undo() {
  for (auto it = m_journal.rbegin(); it != m_journal.rend(); ++it) {
    Status s;
    switch (it->kind) {
      case Placed::kCreated:
      case Placed::kPendingTemp:
        s = m_fs.DeleteFile(it->path);
        break;
      case Placed::kReplaced:
        s = m_fs.MoveFile(it->backup, it->path, true);
        if (s && (it->attributes & FILE_ATTRIBUTE_READONLY)) m_fs.SetAttributes(it->path, it->attributes);
        break;
      case Placed::kDirectory:
        s = m_fs.RemoveDirectory(it->path);
        break;
    }
    if (!s && s.GetCode() != Status::Code::kNotFound) Problem(it->path, s);
  }
  m_journal.clear();
}

// Ends the installation whatever its outcome; the reader is released first. After success it
// writes, in order, the shortcuts, the uninstaller's records, the Uninstall key, the settings and
// the registry flush, then deletes the backups. Each step runs even after a failure, and the
// earliest failure is returned.
Status CInstaller::Finish() {
  m_reader.reset();
  if (!m_started) return Status::Ok();
  if (m_state != kInstallOk) {
    // Failed or cancelled: what was placed is taken back, and the registry
    // changes made so far (shared counts, fonts, pending renames) are never
    // written.
    Undo();
    m_started = false;
    return Status::Ok();
  }
  Status first;
  auto note = [&](const Status& s) {
    if (!s && first) first = s;
  };
  std::vector<std::pair<std::string, std::string>> links;
  // Links for the uninstall record are gathered only when an uninstaller was placed.
  note(WriteShortcuts(m_uninstaller.empty() ? nullptr : &links));
  bool logWritten = false;
  if (!m_uninstaller.empty()) {
    Status s = WriteUninstallRecords(links);
    if (!s) Problem(m_uninstaller, s);
    note(s);
    logWritten = s.IsOk();
  }
  const std::string& product = m_package.Components()[m_package.CurrentIndex()].product;
  // The Uninstall key only for an uninstaller that knows what to remove.
  if (!product.empty() && logWritten) {
    CRegKey key;
    Status s = m_registry.CreateKey(HKEY_LOCAL_MACHINE, std::string(kCurrentVersion) + "\\Uninstall\\" + product, key);
    if (s) s = m_registry.SetValue(key, "DisplayName", CRegValue::String(product));
    if (s) s = m_registry.SetValue(key, "UninstallString", CRegValue::String("\"" + m_uninstaller + "\""));
    if (!s) Problem(product, s);
    note(s);
  }
  note(WriteSettings());
  // The flush comes after every registry change the installation makes, including those in
  // WriteSettings.
  Status s = m_registry.Flush();
  if (!s) Problem(m_registry.MachineHivePath(), s);
  note(s);
  // The old files are no longer needed.
  for (const Placed& p : m_journal) {
    if (p.kind == Placed::kReplaced) m_fs.DeleteFile(p.backup);
  }
  // With the journal cleared, a later Undo has nothing to take back.
  m_journal.clear();
  m_started = false;
  return first;
}
