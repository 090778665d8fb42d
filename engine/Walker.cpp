#include "engine/Walker.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/FileScan.h"
#include "tools/Trace.h"

// A subdirectory's listing read ahead by a helper thread. The state is
// guarded by the helpers' mutex.
struct WalkPrefetch {
  enum class State { kPending, kRunning, kDone, kTaken, kDropped };
  State state = State::kPending;
  std::shared_ptr<CDirHandle> parent;
  std::string name;
  std::string path;
  FileIdentity identity;  // as the parent's listing found it
  bool hasIdentity = false;
  std::unique_ptr<WalkListing> result;  // kDone: the listing
};

namespace {

// Listings read ahead and not yet taken by the walk; their directories stay
// open, so this stays below the platform's bound on open directories. Helpers
// that reached it wait until the walk has taken half of them, so that they
// are woken once per batch and not once per directory.
constexpr size_t kMaxAhead = 48;
constexpr size_t kResumeAhead = kMaxAhead / 2;

// Lists the directory listing.path (from parent's open directory, or by its
// path) with everything the walk's decisions need: find data and identity
// of each entry, for symbolic links to directories the link itself and
// where it leads, and, with withCrc, each file's CRC (read from the open
// listing). known is the directory's identity as the parent's listing found
// it, when it has one. Touches nothing of a walk, so any thread may run it.
void ReadListing(CFileSystem& fs, const std::shared_ptr<CDirHandle>& parent, std::string_view name, bool withCrc,
                 WalkListing& out, const FileIdentity* known = nullptr) {
  std::unique_ptr<CFindFile> find;
  FindData data;
  // A subdirectory is listed without "." and ".."; the top of a walk (a
  // drive root lists none) as Windows lists it.
  bool any = true;
  if (parent) {
    out.status = fs.ListEntriesIn(parent, name, out.path, find, known);
    if (!out.status) return;
    any = find->Next(data);
  } else {
    out.status = fs.FindFirstIn(parent, name, out.path + "\\*.*", find, data);
    if (!out.status) return;
  }
  out.handle = find->Directory();
  out.hasIdentity = find->DirectoryIdentity(out.identity);
  if (!any) return;
  std::string fullPath;
  do {
    std::string_view entryName = data.cFileName;
    const bool isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isDir && (entryName == "." || entryName == "..")) {
      if (entryName == "." && !out.hasIdentity) {
        out.identity = find->Identity();
        out.hasIdentity = true;
      }
      continue;
    }
    WalkEntry& entry = out.entries.emplace_back();
    entry.data = data;
    entry.identity = find->Identity();
    entry.isLink = find->IsSymlink();
    fullPath.assign(out.path).append(1, '\\').append(entryName);
    if (entryName.find('\\') != std::string_view::npos || fullPath.size() > kMaxScanPath) continue;
    if (isDir) {
      if (!entry.isLink) continue;
      entry.link = std::make_unique<WalkLinkFacts>();
      entry.link->linkStatus = find->LinkData(entry.link->linkData);
      entry.link->targetStatus = find->HostAncestry(true, entry.link->targetChain);
      if (!out.place) {
        out.place = std::make_unique<WalkPlaceFacts>();
        out.place->status = find->HostAncestry(false, out.place->chain);
      }
    } else if (withCrc) {
      entry.crcRead = true;
      uint64_t read = 0;
      if (entry.Size() == 0) continue;  // never opened: pipes and devices list as empty
      Status s = CrcOfFile(fs, fullPath, entry.Size(), entry.crc, read, find.get());
      if (!s) {
        entry.crc = 0;
        out.crcFailures.emplace_back(out.entries.size() - 1, s.Message());
      }
    }
  } while (find->Next(data));
}

}  // namespace

void WalkEntry::MakeRecord(CFileSystem& fs, std::string_view fullPath, bool version, CFileRecord& record) const {
  record.SetFindData(data);
  // An empty file has neither a version nor contents: it is not opened.
  record.SetDetails(version && Size() > 0 ? ReadVersionText(fs, fullPath) : std::string(), crcRead ? crc : 0);
}

CWalkGuard::Step CWalkGuard::Decide(const FileIdentity& id, const WalkLinkFacts* link, const WalkPlaceFacts* place,
                                    bool onWalk, std::string& why) {
  if (!link) {
    if (onWalk) {
      why = "it leads back to a directory above it (a loop)";
      return Step::kLeaveOut;
    }
    if (!m_entered.Enter(id)) {
      why = "the walk has entered this directory already";
      return Step::kLeaveOut;
    }
    return Step::kEnter;
  }
  if (onWalk) {
    why = "a symbolic link back up the tree";
  } else if (m_entered.Contains(id)) {
    why = "a symbolic link to a directory that this scan records already";
  } else if (LeadsOut(id, *link, place, why)) {
    m_entered.Enter(id);
    return Step::kEnter;
  }
  if (!link->linkStatus) {
    why = link->linkStatus.Message();
    return Step::kLeaveOut;
  }
  return Step::kRecordLink;
}

bool CWalkGuard::LeadsOut(const FileIdentity& id, const WalkLinkFacts& link, const WalkPlaceFacts* place,
                          std::string& why) {
  if (!link.targetStatus) {
    why = "a symbolic link that cannot be followed up: " + link.targetStatus.Message();
    return false;
  }
  for (const FileIdentity& above : link.targetChain) {
    if (m_entered.Contains(above)) {
      why = "a symbolic link into the tree that this scan records";
      return false;
    }
  }
  if (!place || !place->status) {
    why = "a symbolic link from a directory whose place cannot be found" +
          (place ? ": " + place->status.Message() : std::string());
    return false;
  }
  if (std::find(place->chain.begin(), place->chain.end(), id) != place->chain.end()) {
    why = "a symbolic link to a directory above it";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Helper threads

struct CFileWalker::Helpers {
  Helpers(CFileSystem& fs, bool withCrc, unsigned count) : fs(fs), withCrc(withCrc) {
    for (unsigned i = 0; i < count; ++i) threads.emplace_back([this] { Work(); });
  }
  ~Helpers() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    work.notify_all();
    for (std::thread& t : threads) t.join();
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      work.wait(lock, [&] {
        if (ahead >= kMaxAhead) throttled = true;
        else if (ahead <= kResumeAhead) throttled = false;
        return stop || (!queue.empty() && !throttled);
      });
      if (stop) return;
      // Jobs the walk took or dropped meanwhile go first.
      while (!queue.empty() && queue.front()->state != WalkPrefetch::State::kPending) queue.pop_front();
      if (queue.empty()) continue;
      // The front job is the directory the walk enters next: the walk lists
      // it itself while the helpers list the ones after it, so that no
      // thread waits for another.
      const auto at = queue.begin() + (queue.size() > 1 ? 1 : 0);
      std::shared_ptr<WalkPrefetch> job = std::move(*at);
      queue.erase(at);
      if (job->state != WalkPrefetch::State::kPending) continue;
      job->state = WalkPrefetch::State::kRunning;
      ++ahead;
      lock.unlock();
      auto listing = std::make_unique<WalkListing>();
      listing->path = job->path;
      ReadListing(fs, job->parent, job->name, withCrc, *listing, job->hasIdentity ? &job->identity : nullptr);
      lock.lock();
      if (job->state == WalkPrefetch::State::kDropped) {
        --ahead;
        lock.unlock();
        listing.reset();  // closes its directory without the lock held
        lock.lock();
        work.notify_all();
      } else {
        job->result = std::move(listing);
        job->state = WalkPrefetch::State::kDone;
      }
      done.notify_all();
    }
  }

  // The listing of job: read ahead, being read (then waited for), or read
  // now on this thread when no helper took it yet.
  std::unique_ptr<WalkListing> Take(WalkPrefetch& job) {
    std::unique_lock<std::mutex> lock(mutex);
    if (job.state == WalkPrefetch::State::kPending) {
      job.state = WalkPrefetch::State::kTaken;
      lock.unlock();
      auto listing = std::make_unique<WalkListing>();
      listing->path = job.path;
      ReadListing(fs, job.parent, job.name, withCrc, *listing, job.hasIdentity ? &job.identity : nullptr);
      return listing;
    }
    done.wait(lock, [&] { return job.state != WalkPrefetch::State::kRunning; });
    if (job.state != WalkPrefetch::State::kDone) return nullptr;
    job.state = WalkPrefetch::State::kTaken;
    if (--ahead == kResumeAhead && throttled) work.notify_all();
    return std::move(job.result);
  }

  void Drop(WalkPrefetch& job) {
    std::unique_ptr<WalkListing> unused;
    {
      std::lock_guard<std::mutex> lock(mutex);
      switch (job.state) {
        case WalkPrefetch::State::kPending:
        case WalkPrefetch::State::kRunning:
          job.state = WalkPrefetch::State::kDropped;
          return;
        case WalkPrefetch::State::kDone:
          unused = std::move(job.result);
          job.state = WalkPrefetch::State::kDropped;
          if (--ahead > kResumeAhead || !throttled) return;
          break;
        default:
          return;
      }
    }
    work.notify_all();
  }

  CFileSystem& fs;
  const bool withCrc;
  std::mutex mutex;
  std::condition_variable work;  // a job was queued, or there is room to read ahead
  std::condition_variable done;  // a job was read
  std::deque<std::shared_ptr<WalkPrefetch>> queue;
  size_t ahead = 0;  // jobs being read or read and not yet taken
  bool throttled = false;  // helpers wait for the walk to take half of what is ahead
  bool stop = false;
  std::vector<std::thread> threads;
};

// ---------------------------------------------------------------------------
// The walk

CFileWalker::CFileWalker(CFileSystem& fs, std::string whoForTrace, bool withCrc)
    : m_fs(fs), m_who(std::move(whoForTrace)), m_withCrc(withCrc) {
  // Listings of the real file system may run on any thread; a wrapper (the
  // fault-injecting one of the tests) sees its calls in walk order.
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  m_helperCount = dynamic_cast<CPrefixFileSystem*>(&fs) ? std::min(cores, 4u) - 1 : 0;
}

CFileWalker::~CFileWalker() {
  while (!m_stack.empty()) Ascend();
  m_helpers.reset();
}

void CFileWalker::SetHelperThreads(unsigned count) {
  if (!m_helpers) m_helperCount = count;
}

WalkListing& CFileWalker::Start(const std::string& path, const std::vector<std::string>* ignore) {
  while (!m_stack.empty()) Ascend();
  m_guard.Start();
  auto listing = std::make_unique<WalkListing>();
  listing->path = path;
  ReadListing(m_fs, nullptr, std::string_view(), m_withCrc, *listing);
  return Push(std::move(listing), ignore, true);
}

WalkListing& CFileWalker::Descend(std::string_view name, const std::string& path,
                                  const std::vector<std::string>* ignore) {
  WalkListing& parent = Top();
  std::unique_ptr<WalkListing> listing;
  // The entry of the subdirectory: walks descend in the order of the
  // listing, so the search starts after the one found last.
  const WalkEntry* found = nullptr;
  const size_t n = parent.entries.size();
  for (size_t i = 0; i < n; ++i) {
    WalkEntry& entry = parent.entries[(parent.nextDescend + i) % n];
    if (entry.kind != WalkKind::kEnter || entry.Name() != name) continue;
    parent.nextDescend = (parent.nextDescend + i + 1) % n;
    found = &entry;
    if (entry.prefetch && m_helpers) {
      std::shared_ptr<WalkPrefetch> job = std::move(entry.prefetch);
      listing = m_helpers->Take(*job);
    }
    break;
  }
  if (!listing) {
    listing = std::make_unique<WalkListing>();
    listing->path = path;
    ReadListing(m_fs, parent.handle, name, m_withCrc, *listing,
                found && !found->isLink ? &found->identity : nullptr);
  }
  // A directory that could not be listed is on the walk all the same.
  if (!listing->hasIdentity && found) {
    listing->identity = found->identity;
    listing->hasIdentity = true;
  }
  return Push(std::move(listing), ignore, false);
}

void CFileWalker::Ascend() {
  if (m_stack.empty()) return;
  if (m_helpers)
    for (WalkEntry& entry : m_stack.back()->entries)
      if (entry.prefetch) m_helpers->Drop(*entry.prefetch);
  m_stack.pop_back();
}

WalkListing& CFileWalker::Push(std::unique_ptr<WalkListing> listing, const std::vector<std::string>* ignore,
                               bool top) {
  m_stack.push_back(std::move(listing));
  WalkListing& pushed = *m_stack.back();
  Decide(pushed, ignore, top);
  ReadAhead(pushed);
  return pushed;
}

bool CFileWalker::OnWalk(const FileIdentity& id) const {
  for (const auto& listing : m_stack)
    if (listing->hasIdentity && listing->identity == id) return true;
  return false;
}

void CFileWalker::TraceLeftOut(const std::string& path, const std::string& why) const {
  SENTRACK_TRACE(TraceSwitch::kFile, m_who + " leaves out " + path + ": " + why);
}

void CFileWalker::Decide(WalkListing& listing, const std::vector<std::string>* ignore, bool top) {
  if (top && listing.hasIdentity) m_guard.EnterTop(listing.identity);
  std::string fullPath, why;
  for (WalkEntry& entry : listing.entries) {
    std::string_view name = entry.Name();
    const bool isDir = entry.IsDirectory();
    fullPath.assign(listing.path).append(1, '\\').append(name);
    entry.kind = WalkKind::kLeftOut;
    if (isDir && name[0] == '.') continue;
    if (name.find('\\') != std::string_view::npos) {
      TraceLeftOut(fullPath, "no Windows path can name it (a backslash in the name)");
      continue;
    }
    if (fullPath.size() > kMaxScanPath) {
      TraceLeftOut(fullPath.substr(0, 260) + "...", "the path is longer than Windows paths can be");
      continue;
    }
    if (!isDir) {
      entry.kind = WalkKind::kFile;
      continue;
    }
    if (ignore && IsIgnored(*ignore, fullPath, name)) continue;
    switch (m_guard.Decide(entry.identity, entry.isLink ? entry.link.get() : nullptr, listing.place.get(),
                           OnWalk(entry.identity), why)) {
      case CWalkGuard::Step::kEnter:
        entry.kind = WalkKind::kEnter;
        break;
      case CWalkGuard::Step::kLeaveOut:
        TraceLeftOut(fullPath, why);
        break;
      case CWalkGuard::Step::kRecordLink:
        entry.kind = WalkKind::kLink;
        entry.data = entry.link->linkData;
        break;
    }
  }
  for (const auto& [index, message] : listing.crcFailures)
    SENTRACK_TRACE(TraceSwitch::kFile,
                   "No CRC for " + listing.path + "\\" + std::string(listing.entries[index].Name()) + ": " + message);
}

void CFileWalker::ReadAhead(WalkListing& listing) {
  if (m_helperCount == 0 || !listing.handle) return;
  if (!m_helpers) m_helpers = std::make_unique<Helpers>(m_fs, m_withCrc, m_helperCount);
  std::vector<std::shared_ptr<WalkPrefetch>> jobs;
  for (WalkEntry& entry : listing.entries) {
    if (entry.kind != WalkKind::kEnter) continue;
    auto job = std::make_shared<WalkPrefetch>();
    job->parent = listing.handle;
    job->name = std::string(entry.Name());
    job->path = listing.path + "\\" + job->name;
    // A symbolic link's own identity is not the directory's it leads to.
    job->hasIdentity = !entry.isLink;
    job->identity = entry.identity;
    entry.prefetch = job;
    jobs.push_back(std::move(job));
  }
  if (jobs.empty()) return;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(m_helpers->mutex);
    // The walk takes the first subdirectory next: it goes to the front.
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) m_helpers->queue.push_front(std::move(*it));
    wake = !m_helpers->throttled;
  }
  if (wake) m_helpers->work.notify_all();
}
