// What `packrun --list` and `packrun --verify` do with a loaded package, kept
// apart from the program's argument handling so the tests call it directly.
#pragma once

#include <string>

#include "platform/Status.h"

class CPackage;
class IMessageBox;

// A readable listing of everything the package holds.
std::string ListPackage(const CPackage& package);

// Decompresses the data of every file entry, checking its length and
// checksum (and the two streams of a difference entry). report receives one
// line per entry; the result is the first failure, after all were checked.
Status VerifyPackage(const CPackage& package, IMessageBox* questions, std::string& report);
