/*
 * Names one lock file per machine prefix by hashing its resolved path, and takes or drops that
 * lock through the CLockFile member.
 */
#include "shell/SingleInstance.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/HostFileSystem.h"
#include "platform/LockFile.h"
#include "platform/Prefix.h"

std::string CSingleInstance::LockPath(const std::string& prefixDir) {
  // The same machine reached by another spelling of its path is the same
  // machine.
  std::string key;
  // A path that cannot be resolved is hashed as given.
  if (!HostFileSystem().RealPath(prefixDir, key)) key = prefixDir;
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[64];
  // %016llx zero-pads the hash, so every name carries 16 hex digits.
  std::snprintf(name, sizeof name, "sentrack-%016llx.lock", static_cast<unsigned long long>(hash));
  std::string dir = GetEnv("XDG_RUNTIME_DIR");
  if (dir.empty()) dir = CPrefix::DataDir();
  return dir + "/" + name;
}

Status CSingleInstance::Acquire(const std::string& prefixDir) {
  // Drops any lock already held first, so a repeat Acquire can switch prefixes.
  Release();
  std::string path = LockPath(prefixDir);
  std::string dir = path.substr(0, path.rfind('/'));
  if (Status s = HostFileSystem().MakeDirectories(dir); !s) return s;
  Status s = m_lock.TryLock(path, "Sentrack for " + prefixDir);
  // Only a busy lock means another instance; every other failure passes through unchanged.
  if (s.GetCode() == Status::Code::kBusy) return Status::AlreadyExists("Sentrack already runs for " + prefixDir);
  return s;
}

void CSingleInstance::Release() { m_lock.Unlock(); }
