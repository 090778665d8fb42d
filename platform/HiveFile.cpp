// Loading and saving hive files, and taking in the changes another program
// saved meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/Hive.h"
#include "platform/HiveTree.h"
#include "platform/HostFile.h"

using namespace hive;

namespace {

HiveFileIdentity IdentityOf(const struct stat& st) {
  HiveFileIdentity id;
  id.exists = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.mtimeSec = st.st_mtim.tv_sec;
  id.mtimeNsec = st.st_mtim.tv_nsec;
  return id;
}

// Says what a file that is not a regular file is, for the message that
// refuses it as a hive.
Status NotARegularFile(const std::string& path, const struct stat& st) {
  const char* what = S_ISFIFO(st.st_mode)  ? "a named pipe (FIFO)"
                     : S_ISCHR(st.st_mode) ? "a character device"
                     : S_ISBLK(st.st_mode) ? "a block device"
                     : S_ISDIR(st.st_mode) ? "a directory"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "no regular file";
  return Status::InvalidArgument(path + ": not a registry hive: it is " + what + ", not a text file");
}

}  // namespace

Status CHive::Load(const std::string& path) {
  Reset();
  m_fileName = path;
  // Through a symbolic link the hive is written where the link points.
  char real[PATH_MAX];
  m_path = ::realpath(path.c_str(), real) ? std::string(real) : path;
  // Anything but a regular file is refused before it is opened: opening a
  // FIFO waits for a writer, and opening a device may do something.
  struct stat st;
  if (::stat(m_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    m_damage = NotARegularFile(path, st);
    return m_damage;
  }
  int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return Status::NotFound("the registry file " + path + " does not exist");
    m_damage = Status::FromErrno(errno, "cannot open the registry file " + path);  // never written over
    return m_damage;
  }
  Status s;
  if (::fstat(fd, &st) != 0) {
    s = Status::FromErrno(errno, "cannot read " + path);
  } else if (!S_ISREG(st.st_mode)) {
    s = NotARegularFile(path, st);  // replaced between the look and the opening
  } else if (size_t(st.st_size) > kMaxHiveBytes) {
    s = Status::Corruption(path + ": the file is too large for a registry hive (" + std::to_string(st.st_size) +
                           " bytes)");
  }
  if (s) {
    m_text.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < m_text.size()) {
      ssize_t n = ::read(fd, m_text.data() + got, m_text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        s = Status::FromErrno(errno, "cannot read " + path);
        break;
      }
      if (n == 0) break;
      got += size_t(n);
    }
    m_text.resize(got);
  }
  if (!s) {
    ::close(fd);
    m_damage = s;  // unreadable: never written over
    return s;
  }
  m_identity = IdentityOf(st);
  m_fd = fd;
  return ParseText();
}

Status CHive::Save() {
  if (IsDamaged())
    return Status::Corruption(m_fileName + " is damaged, so it is never written (" + m_damage.Message() + ")");
  if (!m_modified) return Status::Ok();
  if (m_path.empty()) return Status::InvalidArgument("the registry hive " + m_fileName + " has no file to be saved to");
  // The file read is held open, so no other file can have its device and
  // inode: an equal identity means nobody replaced it.
  struct stat st;
  bool exists = ::stat(m_path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Status::FromErrno(errno, "cannot read " + m_path);
  if (!exists && m_identity.exists)
    return Status::Busy(m_path + " was removed by another program after it was read; nothing was written");
  if (exists && !(m_identity.exists && IdentityOf(st) == m_identity)) {
    Status s = MergeFromDisk();
    if (!s) return s;
    if (!m_modified) return Status::Ok();  // the file holds every change already
  }
  CHiveText text;
  SerializeInto(text, false);
  Status s = m_files->ReplaceFile(m_path, text.view());
  if (!s) return s;
  // From now on the file written is the one a later Save compares with.
  if (m_fd >= 0) ::close(m_fd);
  m_identity = HiveFileIdentity();
  m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) {
    m_identity = IdentityOf(st);
  } else if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  m_modified = false;
  m_changes.clear();
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Merging with a file another program wrote

void CHive::Record(int kind, const Key* key, std::string_view name, const CRegValue* value, bool recursive) {
  m_changes.push_back(Change{kind, key, std::string(name), value ? *value : CRegValue(), recursive});
}

Status CHive::ReplayInto(CHive& fresh) const {
  std::vector<std::string_view> path;
  for (const Change& c : m_changes) {
    path.clear();
    for (const Key* k = c.key; k->parent; k = k->parent) path.push_back(k->name);
    std::reverse(path.begin(), path.end());
    bool create = c.kind == Change::kCreateKey || c.kind == Change::kSetValue || c.kind == Change::kCreateLink;
    // A link is made by its parent; everything else works on the key itself.
    size_t walk = c.kind == Change::kCreateLink ? path.size() - 1 : path.size();
    Key* at = fresh.m_root;
    Status s;
    for (size_t i = 0; i < walk && at && s; ++i) {
      if (create)
        s = fresh.CreateSubkey(at, path[i], at);
      else
        at = fresh.FindSubkey(at, path[i]);
    }
    if (s && at) {
      switch (c.kind) {
        case Change::kCreateLink: {
          Key* existing = fresh.FindSubkey(at, path.back());
          Key* made = nullptr;
          if (!existing)
            s = fresh.CreateLink(at, path.back(), c.name, made);
          else if (!fresh.IsLink(existing) || fresh.LinkTarget(existing) != c.name)
            s = Status::AlreadyExists("the key " + fresh.KeyPathText(existing) + " is there, and not as the same link");
          break;
        }
        case Change::kDeleteKey:
          s = fresh.DeleteKey(at, c.recursive);
          break;
        case Change::kSetValue:
          s = fresh.SetValue(at, c.name, c.value);
          break;
        case Change::kDeleteValue:
          if (fresh.FindValue(at, c.name) >= 0) s = fresh.DeleteValue(at, c.name);
          break;
        default:
          break;
      }
    }
    if (!s)
      return Status::Busy(m_fileName + " was changed by another program after it was read, and a change made here " +
                          "cannot be made on its new content (" + s.Message() + "); nothing was written");
  }
  return Status::Ok();
}

Status CHive::RefreshFromDisk(bool& changed) {
  changed = false;
  if (IsDamaged() || m_path.empty()) return Status::Ok();
  struct stat st;
  if (::stat(m_path.c_str(), &st) != 0) return Status::Ok();
  if (m_identity.exists && IdentityOf(st) == m_identity) return Status::Ok();
  const bool modified = m_modified;
  Status s = MergeFromDisk();
  if (!s) return s;
  // Only what this hive changed itself waits to be written.
  m_modified = modified && m_modified;
  changed = true;
  return Status::Ok();
}

Status CHive::MergeFromDisk() {
  CHive fresh;
  Status s = fresh.Load(m_path);
  if (s.IsNotFound())
    return Status::Busy(m_fileName + " was removed by another program while it was changed here; nothing was written");
  if (!s)
    return Status::Busy(m_fileName + " was changed by another program after it was read, and its new content " +
                        "cannot be read (" + s.Message() + "); nothing was written");
  fresh.m_fileName = m_fileName;
  s = ReplayInto(fresh);
  if (!s) return s;
  Adopt(fresh);
  return Status::Ok();
}

// Takes over the merged hive. The keys of this one stay allocated, emptied
// and deleted, so that handles to them fail cleanly or find their successor
// through Current.
void CHive::Adopt(CHive& fresh) {
  for (auto& owned : m_keys) {
    Key* k = owned.get();
    k->retired = true;
    k->deleted = true;
    k->block = -1;
    k->edit.reset();
    k->className.reset();
    k->link = false;
    std::vector<Key*>().swap(k->children);
    m_retired.push_back(std::move(owned));
  }
  m_keys = std::move(fresh.m_keys);
  fresh.m_keys.clear();
  m_root = fresh.m_root;
  m_text = std::move(fresh.m_text);
  m_values = std::move(fresh.m_values);
  m_blocks = std::move(fresh.m_blocks);
  m_relativeTo = std::move(fresh.m_relativeTo);
  m_damage = fresh.m_damage;
  m_identity = fresh.m_identity;
  m_modified = fresh.m_modified;
  m_edited = fresh.m_edited;
  m_headerEnd = fresh.m_headerEnd;
  m_changes = std::move(fresh.m_changes);
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fresh.m_fd;
  fresh.m_fd = -1;
}

CHive::Key* CHive::Current(Key* key) const {
  if (!key->retired) return key;
  std::vector<const std::string*> names;
  for (const Key* k = key; k->parent; k = k->parent) names.push_back(&k->name);
  Key* at = m_root;
  for (size_t i = names.size(); at && i-- > 0;) at = FindSubkey(at, *names[i]);
  return at ? at : key;
}
