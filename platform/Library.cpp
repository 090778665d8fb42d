#include "platform/Library.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/CaseFold.h"
#include "platform/ExportDirectory.h"
#include "platform/HostFile.h"

namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The path of `name` in `dir`: the exact name when it exists, else the
// first entry (in name order) equal to it ignoring case, else "".
std::string FindNoCase(const std::string& dir, const std::string& name) {
  std::string exact = dir + "/" + name;
  if (IsFile(exact)) return exact;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return "";
  std::string best;
  while (dirent* e = ::readdir(d)) {
    if (EqualsNoCase(e->d_name, name) && (best.empty() || best > e->d_name) && IsFile(dir + "/" + e->d_name))
      best = e->d_name;
  }
  ::closedir(d);
  return best.empty() ? "" : dir + "/" + best;
}

// The loader's reason for the last failure, without the path it puts in front.
std::string LastLoaderError(const std::string& path) {
  const char* err = ::dlerror();
  std::string reason = err ? err : "unknown reason";
  if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
  return reason;
}

}  // namespace

CLibrary::CLibrary(CLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)),
      m_linkMap(std::exchange(other.m_linkMap, nullptr)),
      m_path(std::move(other.m_path)) {
  other.m_path.clear();
}

CLibrary& CLibrary::operator=(CLibrary&& other) noexcept {
  if (this != &other) {
    Free();
    m_handle = std::exchange(other.m_handle, nullptr);
    m_linkMap = std::exchange(other.m_linkMap, nullptr);
    m_path = std::move(other.m_path);
    other.m_path.clear();
  }
  return *this;
}

Status CLibrary::Load(const std::string& nameOrPath) {
  Free();
  if (nameOrPath.empty()) return Status::InvalidArgument("cannot load a library without a name");
  std::string path;
  bool systemSearch = false;
  std::string programDir;
  if (nameOrPath.find('/') != std::string::npos) {
    path = nameOrPath;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Status::FromErrno(errno, "cannot load library " + path);
    if (S_ISDIR(st.st_mode)) return Status::InvalidArgument("cannot load library " + path + ": it is a directory");
  } else {
    programDir = ProgramDir();
    path = FindNoCase(programDir, nameOrPath);
    if (path.empty()) {
      path = nameOrPath;
      systemSearch = true;
    }
  }

  ::dlerror();
  // RTLD_NOW: a missing dependency or symbol fails here, as on Windows,
  // rather than at the first call. RTLD_LOCAL: its symbols stay its own.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::string reason = LastLoaderError(path);
    if (systemSearch && reason.find("No such file") != std::string::npos)
      return Status::NotFound("cannot load library " + nameOrPath + ": it is not in " + programDir +
                              " and the system search did not find it (" + reason + ")");
    return Status::InvalidArgument("cannot load library " + path + ": " + reason);
  }
  link_map* linkMap = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &linkMap) != 0 || !linkMap) {
    std::string reason = LastLoaderError(path);
    ::dlclose(handle);
    return Status::IOError("cannot load library " + path + ": " + reason);
  }
  m_handle = handle;
  m_linkMap = linkMap;
  m_path = path;
  return Status::Ok();
}

void CLibrary::Free() {
  if (m_handle) ::dlclose(m_handle);
  m_handle = nullptr;
  m_linkMap = nullptr;
  m_path.clear();
}

bool CLibrary::DefinedHere(void* address) const {
  Dl_info info;
  void* owner = nullptr;
  if (::dladdr1(address, &info, &owner, RTLD_DL_LINKMAP) == 0) return false;
  return owner == m_linkMap;
}

Status CLibrary::FindExport(std::string_view name, void*& address) const {
  address = nullptr;
  std::string exact(name);
  if (!m_handle) return Status::InvalidArgument("cannot look up " + exact + ": no library is loaded");
  ::dlerror();
  // dlsym also searches the libraries this one depends on; a PE export
  // table holds only the library's own functions, so only those count.
  void* symbol = ::dlsym(m_handle, exact.c_str());
  if (symbol && DefinedHere(symbol)) {
    address = symbol;
    return Status::Ok();
  }
  return FindInDirectory(exact, address);
}

Status CLibrary::FindInDirectory(const std::string& name, void*& address) const {
  Status missing = Status::NotFound(m_path + " has no export " + name);
  void* symbol = ::dlsym(m_handle, EXPORT_DIRECTORY_SYMBOL);
  if (!symbol) return missing;
  // The symbol must be a data object of this library large enough for the
  // header, so that an unrelated symbol of that name is never read as one.
  Dl_info info;
  void* symbolEntry = nullptr;
  if (::dladdr1(symbol, &info, &symbolEntry, RTLD_DL_SYMENT) == 0 || !symbolEntry || !DefinedHere(symbol))
    return missing;
  const auto* entry = static_cast<const ElfW(Sym)*>(symbolEntry);
  if (ELF64_ST_TYPE(entry->st_info) != STT_OBJECT || entry->st_size < sizeof(ExportTable))
    return Status::Corruption(m_path + ": its symbol " EXPORT_DIRECTORY_SYMBOL " is not an export directory (looking up " +
                              name + ")");
  const ExportTable* table = static_cast<const ExportTable*>(symbol);
  if (table->magic != EXPORT_DIRECTORY_MAGIC || table->version != EXPORT_DIRECTORY_VERSION || !table->entries ||
      !DefinedHere(const_cast<ExportEntry*>(table->entries)))
    return Status::Corruption(m_path + ": its export directory is damaged or of another version (looking up " + name +
                              ")");
  for (size_t i = 0; i < EXPORT_DIRECTORY_MAX_ENTRIES; ++i) {
    const ExportEntry& e = table->entries[i];
    if (!e.name) return missing;
    if (e.function && std::strcmp(e.name, name.c_str()) == 0) {
      address = reinterpret_cast<void*>(e.function);
      return Status::Ok();
    }
  }
  return Status::Corruption(m_path + ": its export directory has no end within " +
                            std::to_string(EXPORT_DIRECTORY_MAX_ENTRIES) + " entries (looking up " + name + ")");
}
