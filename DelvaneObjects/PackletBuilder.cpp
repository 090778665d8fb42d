/*
 * Builds a self-extracting package of one recorded installation. Build first finds the stub and
 * opens a randomly named temporary file beside the target. It starts a CPackletArchiveWriter with
 * that stub, loads the installation's lists, checks the free space and asks the options sheet. It
 * then stores each file followed by the list files, and finally renames the finished file onto the
 * target path. Every exit goes through the finish lambda: it has Run::CleanUp remove the work
 * directory and any temporary package not yet renamed, then decides which message the user sees.
 * List texts are converted to the machine's ANSI code page by EncodeList before they are archived.
 */
#include "DelvaneObjects/PackletBuilder.h"

#include <random>
#include <vector>

#include "DelvaneObjects/PackageLists.h"
#include "database/DelvaneDBDoc.h"
#include "packlet/PackletArchive.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/FolderSubstitutions.h"
#include "platform/HostFileSystem.h"
#include "platform/Registry.h"
#include "platform/Resources.h"
#include "talk/Messages.h"
#include "talk/ProgressWindow.h"

extern "C" const ResourceTableHeader PackletStubResourceTable;

namespace {

constexpr uint32_t kStubResource = 303;
constexpr uint32_t kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Parent of a '/' path: "a/b" gives "a", "/b" gives "/", and a bare "b" gives "." so that the
// later status and free-space queries still get a directory.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Everything after the last '/', or the whole path when there is none; "dir/x.exe" gives "x.exe".
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Eight characters, each picked as device() modulo 36; sizeof counts the terminating NUL, hence
// the -1. Used only to make temporary package names unlikely to collide.
std::string RandomWord() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string word;
  for (int i = 0; i < 8; ++i) word += kChars[device() % (sizeof kChars - 1)];
  return word;
}

// Thousands separated by ".", as the texts of both languages show sizes.
std::string GroupedNumber(uint64_t n) {
  // A dot goes before each digit whose count of remaining digits is a multiple of three, never
  // before index 0: 1234567 has 7 digits, so dots go before index 1 (6 left) and index 4 (3 left),
  // giving "1.234.567".
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

// The text of a list in the machine's code page; a line that holds a
// character the code page lacks is refused, naming the line and the list.
Status EncodeList(CCodePageEncoder& encoder, const char* listName, const std::string& text, std::string& out) {
  out.clear();
  std::string bad;
  // The whole text is encoded in one pass first; only when that fails are the lines re-encoded one
  // at a time to find the line holding the character, which comes back in bad.
  if (encoder.Encode(text, out, bad)) return Status::Ok();
  for (const std::string& line : ListLines(text)) {
    std::string ignored;
    if (!encoder.Encode(line, ignored, bad))
      return Status::InvalidArgument(FormatString(kTextPackletCodePage,
                                                  {std::string(listName) + ": " + line, bad, encoder.CodePage()}));
  }
  // No single line failed on its own, so the message names only the list.
  return Status::InvalidArgument(FormatString(kTextPackletCodePage, {listName, bad, encoder.CodePage()}));
}

}  // namespace

// Looks up resource kStubResource of type RESOURCE_EXE in the table linked into the program; an
// empty resource becomes NotFound, so a successful result always leaves a non-empty view.
Status FindPackletStub(std::string_view& stub) {
  CResourceTable table;
  Status s = table.Attach(&PackletStubResourceTable, "the program");
  if (s) s = table.Find(RESOURCE_EXE, kStubResource, stub);
  if (s && stub.empty()) s = Status::NotFound("the program's installer stub is empty");
  return s;
}

std::string CPackletBuilder::ProposedName(std::string_view installationName) {
  std::string name;
  // '/' and NUL become '_'; a result that is empty, "." or ".." would name a directory, so
  // "Packlet" is used instead. "a/b" becomes "a_b" plus the suffix, which falls back to ".exe"
  // when text kTextPackletSuffix cannot be loaded.
  for (char c : installationName) name += (c == '/' || c == '\0') ? '_' : c;
  if (name.empty() || name == "." || name == "..") name = "Packlet";
  std::string suffix;
  if (!LoadText(kTextPackletSuffix, suffix)) suffix = ".exe";
  return name + suffix;
}

CPackletBuilder::CPackletBuilder(CDelvaneDBDoc& doc, int32_t instnum, CFileSystem& files, CRegistry& registry,
                                 CHostFileSystem& host, IMessageBox& messages, IProgressWindow& progress)
    : m_doc(doc),
      m_instnum(instnum),
      m_files(files),
      m_registry(registry),
      m_host(host),
      m_messages(messages),
      m_progress(progress) {}

// The state of one build: the temporary package, the work directory and
// their clean-up, whatever way the build ends.
struct CPackletBuilder::Run {
  CHostFileSystem& host;
  std::string tempPath;  // the package being written
  std::unique_ptr<CWritableFile> out;
  // Empty until MakeTempDirectory succeeds; CleanUp removes the directory only when this is set.
  std::string workDir;
  // Only the files actually created, so CleanUp deletes nothing it did not make.
  std::vector<std::string> workFiles;

  // Writes one list file into the work directory (the copy a user finds
  // there when the build is stopped by a crash) and adds it to the archive.
  Status AddList(CPackletArchiveWriter& writer, const char* name, const std::string& bytes, const FILETIME& now) {
    const std::string path = workDir + "/" + name;
    std::unique_ptr<CWritableFile> file;
    Status s = host.OpenForWrite(path, CHostFileSystem::WriteMode::kCreateNew, file);
    // The path is recorded as soon as the file exists, before writing, so a failed Append or Close
    // still leaves the file for CleanUp. The archive receives the bytes from memory, not from this
    // copy.
    if (s) workFiles.push_back(path);
    if (s) s = file->Append(bytes);
    if (s) s = file->Close();
    if (!s) return s.Prefixed(std::string("the list file ") + name + " could not be written");
    return writer.AddBytes(name, bytes, now);
  }

  // Removes the work directory; the temporary package too unless kept.
  bool CleanUp() {
    // Files go first, because the directory must be empty to be removed.
    for (const std::string& f : workFiles) host.DeleteFile(f);
    if (!workDir.empty()) host.RemoveDirectory(workDir);
    workFiles.clear();
    workDir.clear();
    // The package file is closed before it is deleted.
    if (out) out->Close();
    out.reset();
    // An empty tempPath means there is nothing to remove: the package was never created or was
    // already renamed into place.
    if (tempPath.empty()) return true;
    Status s = host.DeleteFile(tempPath);
    tempPath.clear();
    // A package that is already gone counts as removed; any other failure makes finish show
    // kTextPackletNotRemoved.
    return s || s.GetCode() == Status::Code::kNotFound;
  }
};

// Shows text kTextPackletFailed with the path and reason, and returns the status through AsShown,
// which finish tests with WasShown so it is not shown twice.
Status CPackletBuilder::Fail(const std::string& packagePath, const Status& why) {
  m_messages.ShowMessage(FormatString(kTextPackletFailed, {packagePath, why.Message()}));
  return why.AsShown();
}

Status CPackletBuilder::Build(const std::string& packagePath) {
  m_progress.Create();
  m_progress.SetTitle(FormatString(kTextPackletTitle), true);
  m_progress.SetLine(1, FormatString(kTextPackletInitializing));
  m_progress.SetRange(0, 100);
  m_progress.SetPos(0);
  m_progress.SetStep(1);
  Run run{m_host, "", nullptr, "", {}};
  // Every way out: the temporary files go, and a cancelled build says when
  // its partial package could not be removed.
  auto finish = [&](Status result) {
    // CleanUp runs before any result message, so a notice that the partial package could not be
    // removed comes first. Cancelled or already-shown results pass through silently, other
    // failures go to Fail, and only success shows kTextPackletComplete.
    const bool removed = run.CleanUp();
    m_progress.Destroy();
    if (!removed) m_messages.ShowMessage(FormatString(kTextPackletNotRemoved));
    if (result.GetCode() == Status::Code::kCancelled || result.WasShown()) return result;
    if (!result) return Fail(packagePath, result);
    m_messages.ShowMessage(FormatString(kTextPackletComplete));
    return result;
  };
  // Also handed to writer.AddFile, so storing one large file can be interrupted.
  auto cancelled = [this] { return m_progress.IsCancelled(); };
  const Status kCancel = Status::Cancelled("the Packlet was cancelled");

  // The stub, then the archive's first bytes into a new file beside the
  // package: an existing package stays until the new one is complete.
  if (!m_haveStub) {
    // Done once per builder; SetStub sets m_haveStub, so an injected stub skips this lookup.
    Status s = FindPackletStub(m_stub);
    if (!s) return finish(Status::NotFound(FormatString(kTextPackletNoStub, {s.Message()})));
    m_haveStub = true;
  }
  const std::string dir = DirectoryOf(packagePath);
  HostFileStatus dirStatus;
  Status s = m_host.GetStatus(dir, dirStatus);
  if (s && !dirStatus.isDirectory) s = Status::InvalidArgument(dir + " is no folder");
  if (!s) return finish(s);
  // Up to 20 hidden names such as "dir/.Tool.exe.k3x9a2mq.partial" are tried with kCreateNew. Only
  // kAlreadyExists leads to another try; any other error stops at once.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::string candidate = dir + "/." + BaseName(packagePath) + "." + RandomWord() + ".partial";
    s = m_host.OpenForWrite(candidate, CHostFileSystem::WriteMode::kCreateNew, run.out);
    if (s) {
      run.tempPath = candidate;
      break;
    }
    if (s.GetCode() != Status::Code::kAlreadyExists) break;
  }
  // s holds the last attempt's result, so 20 collisions end here as kAlreadyExists.
  if (!s) return finish(s.Prefixed("cannot create the package in " + dir));
  CPackletArchiveWriter writer;
  if (!(s = writer.Begin(*run.out, m_stub))) return finish(s);

  // The work directory: a name nobody can have chosen before.
  std::string temp = m_tempDir.empty() ? GetEnv("TMPDIR") : m_tempDir;
  if (temp.empty()) temp = "/tmp";
  if (!(s = m_host.MakeTempDirectory(temp, "sentrack-packlet-", run.workDir))) {
    // Cleared so CleanUp does not try to remove a directory that was not made. The message is
    // shown here and the build ends as Cancelled, so finish adds no failure text.
    run.workDir.clear();
    m_messages.ShowMessage(FormatString(kTextPackletNoWorkDir, {temp}));
    return finish(kCancel);
  }

  // The installation's rows, first as recorded, for the space they need.
  m_progress.SetRange(1, 100);
  m_progress.SetPos(1);
  m_progress.SetLine(1, FormatString(kTextPackletLoadingInfo));
  for (uint32_t line : {kTextPackletLoadingAdded, kTextPackletLoadingDeleted, kTextPackletLoadingModified,
                        kTextPackletLoadingRegistry})
    m_progress.SetLine(1, FormatString(line));
  uint32_t codePage = kDefaultAnsiCodePage;
  // codePage starts at kDefaultAnsiCodePage; ReadAnsiCodePage may replace it, and a failure to
  // read it ends the build.
  if (!(s = ReadAnsiCodePage(m_registry, codePage))) return finish(s);
  CCodePageEncoder encoder;
  if (!(s = encoder.Open(codePage))) return finish(s);
  PackageLists lists;
  CFolderSubstitutions asRecorded;
  // These lists use an empty substitution table, so they hold the recorded paths; they are used
  // only for the space count unless the sheet chooses relocation.
  if (!(s = MakePackageLists(m_doc, m_instnum, asRecorded, lists, codePage))) return finish(s);

  // The space: seven tenths of the files' real sizes, in the folder that
  // receives the package. A file of 4 GiB or more cannot be archived.
  m_progress.SetLine(1, FormatString(kTextPackletSpaceNeeded));
  m_progress.SetRange(0, int(lists.archiveItems.size()));
  m_progress.SetPos(0);
  uint64_t total = 0;
  for (const std::string& item : lists.archiveItems) {
    m_progress.StepIt();
    if (item.find('\t') != std::string::npos) return finish(Status::InvalidArgument(FormatString(kTextPackletTabInName, {item})));
    FindData data;
    // A file that cannot be examined is skipped here; the storing loop reports it.
    if (!m_files.GetFileStatus(item, data)) continue;  // said when it is stored
    const uint64_t size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    // The two 32-bit halves give the size; anything at or above 2^32 is refused before anything is
    // stored.
    if (size >= (uint64_t(1) << 32))
      return finish(Status::NotSupported(item + " is 4 GiB or larger, more than a Packlet can hold"));
    total += size;
  }
  // Seven tenths without forming total*7, which could overflow: total 1,000,005 gives 100,000*7 +
  // 5*7/10 = 700,000 + 3 = 700,003.
  const uint64_t needed = total / 10 * 7 + total % 10 * 7 / 10;
  uint64_t freeBytes = 0;
  if (!(s = m_host.GetFreeSpace(dir, freeBytes))) return finish(s);
  if (needed > freeBytes) {
    const std::string shortfall =
        FormatString(kTextPackletShortfall, {dir, GroupedNumber((needed - freeBytes) / 1000 + 1) + " KB"});
    if (m_messages.ShowString(kTextPackletLowSpace, MsgButtons::kYesNo, {shortfall}) != MsgAnswer::kYes)
      return finish(kCancel);
  }

  // The options sheet, then kit.opt.
  KitOptions options;
  CFolderSubstitutions substitutions;
  // An empty m_sheet counts as a cancel, the same as the user declining.
  if (!m_sheet || !m_sheet(options, substitutions)) return finish(kCancel);
  if (!(s = CheckKitOptions(options))) return finish(s);
  FILETIME now = FileTimeFromUnix(time(nullptr), 0);
  if (!(s = run.AddList(writer, kKitOptionsName, KitOptionsText(options, codePage), now))) return finish(s);
  // The lists are rebuilt with the chosen table only when relocating; otherwise the recorded lists
  // stand.
  if (substitutions.Relocating() && !(s = MakePackageLists(m_doc, m_instnum, substitutions, lists, codePage)))
    return finish(s);

  // The files, each with its FILELIST.LST line once it is stored.
  m_progress.SetLine(1, FormatString(kTextPackletSavingFiles));
  m_progress.SetRange(0, int(lists.archiveItems.size()));
  m_progress.SetPos(0);
  std::string fileList;
  int index = 0;
  for (const std::string& item : lists.archiveItems) {
    if (cancelled()) return finish(kCancel);
    m_progress.SetLine(1, FormatString(kTextPackletCompressing) + item);
    m_progress.StepIt();
    FindData data;
    std::unique_ptr<CReadableFile> in;
    s = m_files.GetFileStatus(item, data);
    if (s) s = m_files.OpenForRead(item, in);
    if (!s) return finish(Status::IOError(FormatString(kTextPackletFileUnreadable, {item, s.Message()})));
    std::string line;
    // The line is encoded before the file is stored, so a code-page failure stops the build before
    // the file enters the archive. It is added to fileList only after AddFile succeeds, and index
    // advances with it, so the FILELIST.LST lines and the ArchivedFileName numbers stay paired.
    if (!(s = EncodeList(encoder, kFileListName, FileListLine(m_files, index, item, substitutions), line)))
      return finish(s);
    s = writer.AddFile(ArchivedFileName(index), *in, data.ftLastWriteTime, cancelled,
                       data.dwFileAttributes & kKeptAttributes);
    if (s.GetCode() == Status::Code::kCancelled) return finish(kCancel);
    if (!s) return finish(Status::IOError(FormatString(kTextPackletFileUnreadable, {item, s.Message()})));
    fileList += line;
    ++index;
  }
  if (cancelled()) return finish(kCancel);
  // Written after all files, so the list holds exactly the files stored.
  if (!(s = run.AddList(writer, kFileListName, fileList, now))) return finish(s);

  // The other lists, in their order.
  struct ListStep {
    uint32_t text;
    const char* name;
    const std::string* utf8;
  };
  // The order of these entries is the order the lists enter the archive. A null utf8 marks bytes
  // taken as they are, without encoding: the layout version constant or the registry script, told
  // apart by name.
  const ListStep steps[] = {
      {kTextPackletSavingVersion, kLayoutVersionName, nullptr},
      {kTextPackletSavingDirs, kDirListName, &lists.dirList},
      {kTextPackletSavingDeletedReg, kDeletedRegistryName, &lists.deletedRegistry},
      {kTextPackletSavingDeletedFiles, kDeletedFilesName, &lists.deletedFiles},
      {kTextPackletSavingRegistry, kRegistryScriptName, nullptr},
      {kTextPackletSavingIni, kIniListName, &lists.iniList},
  };
  for (const ListStep& step : steps) {
    m_progress.SetLine(1, FormatString(step.text));
    if (cancelled()) return finish(kCancel);
    std::string bytes;
    if (step.utf8) {
      if (!(s = EncodeList(encoder, step.name, *step.utf8, bytes))) return finish(s);
    } else {
      bytes = step.name == std::string(kLayoutVersionName) ? std::string(kLayoutVersion) : lists.registryScript;
    }
    if (!(s = run.AddList(writer, step.name, bytes, now))) return finish(s);
  }

  // The end: the directory, then the complete file takes the package's name.
  m_progress.SetLine(1, FormatString(kTextPackletClosing));
  // Finish writes the archive's directory; Sync comes before Close so the data is on disk before
  // the rename. An existing package is replaced only by the rename.
  s = writer.Finish();
  if (s) s = run.out->Sync();
  if (s) s = run.out->Close();
  run.out.reset();
  if (s) s = m_host.SetExecutable(run.tempPath);
  if (s) s = m_host.Rename(run.tempPath, packagePath);
  if (!s) return finish(s);
  // Cleared after the rename so CleanUp leaves the finished package alone.
  run.tempPath.clear();
  return finish(Status::Ok());
}
