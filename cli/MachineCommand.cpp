#include <cstdio>

#include "cli/Commands.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"

namespace {
const char* DriveTypeName(uint32_t type) {
  switch (type) {
    case DRIVE_FIXED: return "fixed";
    case DRIVE_REMOTE: return "network";
    case DRIVE_CDROM: return "cdrom";
    case DRIVE_REMOVABLE: return "removable";
    case DRIVE_RAMDISK: return "ramdisk";
    case DRIVE_NO_ROOT_DIR: return "missing";
    default: return "unknown";
  }
}

std::string HumanSize(uint64_t bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double v = double(bytes);
  int u = 0;
  while (v >= 1024 && u < 4) {
    v /= 1024;
    ++u;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
  return buf;
}
}  // namespace

int RunMachineCommand(const CliOptions& options, const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fputs("usage: sentrack-cli [--prefix DIR] machine\n", stderr);
    return 2;
  }
  CPrefix prefix;
  if (!OpenMachine(options, prefix)) return 1;
  // One registry for the drive types and every folder: each hive is read once.
  CRegistry reg;
  Status s = CRegistry::Open(prefix, reg);
  if (!s) {
    std::fprintf(stderr, "sentrack-cli machine: %s\n", s.Message().c_str());
    return 1;
  }
  prefix.ReadDriveTypes(reg);
  std::printf("Machine: %s\nUser: %s\n\nDrives:\n", prefix.Root().c_str(), prefix.UserName().c_str());
  for (const CDrive& d : prefix.Drives()) {
    std::string root = std::string(1, d.letter) + ":\\";
    uint64_t freeBytes = 0, totalBytes = 0;
    std::string space = "-";
    if (prefix.GetDiskFreeSpace(root, freeBytes, totalBytes)) space = HumanSize(freeBytes) + " free";
    std::printf("  %c:  %-9s  %-16s  %s\n", d.letter, DriveTypeName(d.type), space.c_str(),
                d.hostRoot.empty() ? ("(missing: " + d.linkTarget + ")").c_str() : d.hostRoot.c_str());
  }
  std::printf("\nSpecial folders:\n");
  for (const SpecialFolderInfo& f : SpecialFolderList()) {
    std::string path;
    if (GetSpecialFolderPath(reg, f.id, path)) std::printf("  %-18s %s\n", f.name, path.c_str());
  }
  // What was shown from a damaged hive is what Wine would read of it, which
  // is not the whole machine: said, and the command fails.
  std::vector<Status> problems = reg.Problems();
  for (const Status& p : problems) std::fprintf(stderr, "sentrack-cli machine: %s\n", p.Message().c_str());
  return problems.empty() ? 0 : 1;
}
