// The one check of the names a package writes to: file entries, shortcuts,
// INI and patch files, the installation directory and the INI file that keeps
// it. mkpackage runs it on a description, the builder on what it writes and
// the reader on every package it loads, so a name that could leave its
// folder, or that Windows would read as another file, never gets as far as
// an install step. The forms are in doc/package-format.md ("Destination
// names").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packrun/PackFormat.h"
#include "platform/Status.h"

enum class DestinationForm {
  // Relative to a folder the installer chooses: a file entry's name, a
  // shortcut's folder and file name.
  kRelative,
  // A path the installer expands: a folder token followed by "\" and a
  // relative path, a relative name, or an absolute path "C:\...". INI and
  // patch files, the installation directory and its INI file.
  kWindowsPath,
};

// Ok, or InvalidArgument saying what is wrong with the destination (quoted
// in the message).
Status CheckDestinationName(std::string_view name, DestinationForm form);

// Where a refused destination stands in a package.
struct CDestinationPlace {
  size_t component = 0;
  uint16_t tag = 0;       // the record: component, file list, INI list or patch list
  size_t entry = 0;       // the entry of a list record
  const char* field = "";  // which name of the entry or the component record
  // "component 0, INI entry 1 (record 0x1240)", with the field when there is one.
  std::string Describe() const;
};

// Checks every destination of component number index, whose file entries
// are given apart (the builder holds them apart). An INI or patch file that
// names a file entry refers to that entry and is checked as its name. On
// the first refused destination, place tells where it is.
Status CheckComponentDestinations(size_t index, const CComponent& component, const std::vector<CFileEntry>& files,
                                  CDestinationPlace& place);
