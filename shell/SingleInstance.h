// One running window program per user and machine: a lock file in the
// user's run-time folder ($XDG_RUNTIME_DIR, else Sentrack's data folder),
// named after the machine's prefix and held locked while the program runs.
// The system releases it when the program ends in any way, so a crash
// never leaves a stale lock behind.
#pragma once

#include <string>

#include "platform/LockFile.h"
#include "platform/Status.h"

class CSingleInstance {
 public:
  CSingleInstance() = default;
  ~CSingleInstance() { Release(); }
  CSingleInstance(const CSingleInstance&) = delete;
  CSingleInstance& operator=(const CSingleInstance&) = delete;

  // Takes the lock for the prefix directory. Ok when this is the only
  // instance; AlreadyExists when another holds it; another failure when no
  // lock can be made (the caller may run without one).
  Status Acquire(const std::string& prefixDir);
  void Release();
  bool IsHeld() const { return m_lock.IsHeld(); }

  // The lock file of a prefix directory.
  static std::string LockPath(const std::string& prefixDir);

 private:
  CLockFile m_lock;
};
