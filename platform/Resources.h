// Resources by type and number (FindResource and LoadResource): the table a
// language library exports, or the one linked into the program
// (platform/ResourceTable.h; the bytes of each type are described in
// doc/language-library.md).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ResourceTable.h"
#include "platform/Status.h"

class CLibrary;

class CResourceTable {
 public:
  // Checks a table and indexes it; origin names it in messages ("lexpack.dll").
  // Corruption when the header, an entry or a size is out of bounds or a
  // type and number occur twice; nothing is attached then.
  Status Attach(const ResourceTableHeader* table, std::string origin);
  // The table a loaded library exports under RESOURCE_TABLE_SYMBOL, checked
  // as Attach does and also that every entry and its bytes lie inside the
  // library. NotFound when the library has no table.
  Status AttachLibrary(const CLibrary& library);
  void Detach();
  bool IsAttached() const { return m_table != nullptr; }
  const std::string& Origin() const { return m_origin; }

  // The bytes of a resource, valid while the table's library stays loaded.
  // NotFound, naming the origin, the type and the number, when it is missing.
  Status Find(uint32_t type, uint32_t id, std::string_view& bytes) const;
  bool Has(uint32_t type, uint32_t id) const { return m_index.count({type, id}) != 0; }
  // The numbers of one type, ascending.
  std::vector<uint32_t> Numbers(uint32_t type) const;

 private:
  const ResourceTableHeader* m_table = nullptr;
  std::string m_origin;
  std::map<std::pair<uint32_t, uint32_t>, std::string_view> m_index;
};

// How messages name a resource: "dialog 152", "string 50037", "type 99 number 7".
std::string ResourceName(uint32_t type, uint32_t id);
