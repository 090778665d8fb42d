// Libraries loaded at run time (the skip library, the language libraries,
// libraries that register themselves): LoadLibrary, GetProcAddress and
// FreeLibrary over dlopen and dlsym.
//
// Exports are looked up as a PE export table would be: only in the library
// itself (never in the libraries it depends on), by exact name, first as an
// ELF symbol, then in the library's export directory, which carries the
// decorated names that cannot be ELF symbols (platform/ExportDirectory.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/Status.h"

class CLibrary {
 public:
  CLibrary() = default;
  ~CLibrary() { Free(); }
  CLibrary(CLibrary&& other) noexcept;
  CLibrary& operator=(CLibrary&& other) noexcept;
  CLibrary(const CLibrary&) = delete;
  CLibrary& operator=(const CLibrary&) = delete;

  // Loads a library, freeing the one held before. A name with a "/" is a
  // host path. A bare file name is looked for in the program's directory
  // (exact name first, then ignoring case, as Windows would), then by the
  // system's search rules. NotFound when there is no such file;
  // InvalidArgument, with the loader's reason, when it is not a loadable library.
  Status Load(const std::string& nameOrPath);
  // Releases the library; harmless when none is held. Addresses found
  // through this object must not be used afterwards.
  void Free();
  bool IsLoaded() const { return m_handle != nullptr; }
  // The path the library was loaded from (the name as given when the system
  // search found it); empty when none is held.
  const std::string& Path() const { return m_path; }

  // Looks up an export by exact, case-sensitive name: an ELF symbol defined
  // in this library, else an entry of its export directory. NotFound, naming
  // the library and the export, when it has neither.
  Status FindExport(std::string_view name, void*& address) const;
  // FindExport for a function of a known type.
  template <typename Fn>
  Status FindFunction(std::string_view name, Fn*& function) const {
    void* address = nullptr;
    Status s = FindExport(name, address);
    function = s ? reinterpret_cast<Fn*>(address) : nullptr;
    return s;
  }

 private:
  bool DefinedHere(void* address) const;
  Status FindInDirectory(const std::string& name, void*& address) const;

  void* m_handle = nullptr;
  void* m_linkMap = nullptr;  // the loader's record of this library, to tell its symbols from others'
  std::string m_path;
};
