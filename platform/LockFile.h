// A lock that one process at a time holds on a file of ours, naming its
// holder: the file holds the holding process's id, so that a second program
// can say which process it waits for. The lock itself is a CHostLock (the
// system's advisory lock on the open file), so it goes with the process
// however that ends; the file itself stays.
#pragma once

#include <string>
#include <string_view>

#include "platform/HostFileSystem.h"
#include "platform/Status.h"

class CLockFile {
 public:
  CLockFile() = default;
  ~CLockFile() { Unlock(); }
  CLockFile(const CLockFile&) = delete;
  CLockFile& operator=(const CLockFile&) = delete;

  // Takes the lock on hostPath (made when missing) without waiting. Busy when
  // another process holds it, with what (the work the lock guards, e.g.
  // "a snapshot or analysis of this machine") and the holder's process id in
  // the message; other failures name the file.
  Status TryLock(const std::string& hostPath, std::string_view what);
  // Gives the lock back (the file stays).
  void Unlock();
  bool IsHeld() const { return m_lock.IsHeld(); }

 private:
  CHostLock m_lock;
};
