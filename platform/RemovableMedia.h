// Programs started from removable media (a USB stick, an optical disc): how
// to tell, and the temporary copy that runs instead, so that the medium can
// be changed while the program runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Status.h"

// True when hostPath lies on a block device that the kernel marks as
// removable (sysRoot/dev/block/MAJOR:MINOR/removable, or its disk's when it
// is a partition).
bool IsOnRemovableMedia(const std::string& hostPath, const std::string& sysRoot = "/sys");

// Copies the first `length` bytes of the file `from` into a new executable
// file with a name no other program can have chosen (mkstemp) in the
// temporary folder (TMPDIR, else /tmp); its path in copy.
Status MakeTemporaryProgramCopy(const std::string& from, uint64_t length, std::string& copy);

// Replaces the running program with args[0] and its arguments. Returns only
// when that fails.
Status ReplaceProgram(const std::vector<std::string>& args);
