/*
 * Validates a resource table given as a raw header pointer, then indexes it by type and number so
 * that lookups never walk the table's entries again. AttachLibrary finds the exported symbol in a
 * loaded library and asks the dynamic loader whether it is a data object. It checks that every
 * pointer of the table lands inside that same library, then hands over to Attach. Find, Has and
 * Numbers read only the index, whose views point into the library's memory. Every Attach begins by
 * detaching, so a failed attach leaves nothing attached.
 */
#include "platform/Resources.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include "platform/Library.h"

namespace {

// Null for types without a name of their own, so ResourceName falls back to numbers.
const char* TypeName(uint32_t type) {
  switch (type) {
    case RESOURCE_CURSOR: return "cursor";
    case RESOURCE_BITMAP: return "bitmap";
    case RESOURCE_ICON: return "icon";
    case RESOURCE_MENU: return "menu";
    case RESOURCE_DIALOG: return "dialog";
    case RESOURCE_STRING: return "string";
    case RESOURCE_ACCELERATOR: return "accelerator table";
    case RESOURCE_RCDATA: return "data resource";
    case RESOURCE_DLGINIT: return "dialog initialisation";
    case RESOURCE_TOOLBAR: return "toolbar";
    case RESOURCE_ANIMATION: return "animation";
    case RESOURCE_EXE: return "program resource";
    default: return nullptr;
  }
}

// The loader's record of the object that holds an address; null when none does.
void* OwnerOf(const void* address) {
  Dl_info info;
  void* owner = nullptr;
  if (::dladdr1(address, &info, &owner, RTLD_DL_LINKMAP) == 0) return nullptr;
  return owner;
}

}  // namespace

// ResourceName(5, 152) gives "dialog 152"; ResourceName(99, 7) gives "resource of type 99 number
// 7".
std::string ResourceName(uint32_t type, uint32_t id) {
  const char* name = TypeName(type);
  if (name) return std::string(name) + " " + std::to_string(id);
  return "resource of type " + std::to_string(type) + " number " + std::to_string(id);
}

Status CResourceTable::Attach(const ResourceTableHeader* table, std::string origin) {
  Detach();
  if (!table) return Status::InvalidArgument(origin + ": no resource table");
  if (table->magic != RESOURCE_TABLE_MAGIC || table->version != RESOURCE_TABLE_VERSION)
    return Status::Corruption(origin + ": the resource table is damaged or of another version");
  if (table->count > RESOURCE_TABLE_MAX_ENTRIES)
    return Status::Corruption(origin + ": the resource table claims " + std::to_string(table->count) +
                              " entries, more than the " + std::to_string(RESOURCE_TABLE_MAX_ENTRIES) +
                              " a table may hold");
  if (table->count > 0 && !table->entries) return Status::Corruption(origin + ": the resource table has no entries");
  // Built in a local map and moved into m_index only once every entry passes, so an error part-way
  // leaves the object detached.
  std::map<std::pair<uint32_t, uint32_t>, std::string_view> index;
  for (uint32_t i = 0; i < table->count; ++i) {
    const ResourceEntry& e = table->entries[i];
    std::string where = origin + ": resource table entry " + std::to_string(i) + " (" + ResourceName(e.type, e.id) + ")";
    if (e.size > RESOURCE_TABLE_MAX_SIZE)
      return Status::Corruption(where + " claims " + std::to_string(e.size) + " bytes, more than a resource may have");
    if (e.size > 0 && !e.data) return Status::Corruption(where + " has no bytes");
    auto data = reinterpret_cast<const char*>(e.data);
    // A zero-size entry gets a view of "" rather than of its pointer, which may be null; emplace
    // reports false when the (type, number) pair is already present.
    if (!index.emplace(std::make_pair(e.type, e.id), std::string_view(e.size ? data : "", e.size)).second)
      return Status::Corruption(where + " occurs twice");
  }
  m_table = table;
  m_origin = std::move(origin);
  m_index = std::move(index);
  return Status::Ok();
}

Status CResourceTable::AttachLibrary(const CLibrary& library) {
  Detach();
  void* address = nullptr;
  // Only the ELF symbol counts: the table is data, not a function.
  Status s = library.FindExport(RESOURCE_TABLE_SYMBOL, address);
  if (!s) return Status::NotFound(library.Path() + " has no resource table (" + s.Message() + ")");
  // The symbol must be a data object large enough for the header, so that
  // something else of that name is never read as a table.
  Dl_info info;
  void* symbolEntry = nullptr;
  if (::dladdr1(address, &info, &symbolEntry, RTLD_DL_SYMENT) == 0 || !symbolEntry)
    return Status::Corruption(library.Path() + ": its symbol " RESOURCE_TABLE_SYMBOL " cannot be inspected");
  const auto* sym = static_cast<const ElfW(Sym)*>(symbolEntry);
  if (ELF64_ST_TYPE(sym->st_info) != STT_OBJECT || sym->st_size < sizeof(ResourceTableHeader))
    return Status::Corruption(library.Path() + ": its symbol " RESOURCE_TABLE_SYMBOL " is not a resource table");
  const auto* table = static_cast<const ResourceTableHeader*>(address);
  // OwnerOf gives the loader's link map for the object that holds an address; two addresses with
  // the same link map are taken as lying in the same library.
  void* owner = OwnerOf(table);
  // Every pointer of the table must point into the library itself; a table
  // that points elsewhere is damaged and is not read.
  auto inside = [owner](const void* begin, size_t size) {
    if (size == 0) return true;
    const char* b = static_cast<const char*>(begin);
    // Both the first and the last byte of the range must belong to the library; for the entry
    // array the range is count * sizeof(ResourceEntry) bytes from entries.
    return OwnerOf(b) == owner && OwnerOf(b + size - 1) == owner;
  };
  // Pointers are probed only for a table whose magic and count Attach could accept. An empty table
  // has none, and any other header is left for Attach to reject with its own message.
  if (table->magic == RESOURCE_TABLE_MAGIC && table->count <= RESOURCE_TABLE_MAX_ENTRIES && table->count > 0) {
    if (!table->entries || !inside(table->entries, size_t(table->count) * sizeof(ResourceEntry)))
      return Status::Corruption(library.Path() + ": its resource table points outside the library");
    for (uint32_t i = 0; i < table->count; ++i) {
      const ResourceEntry& e = table->entries[i];
      // Oversized entries and null data are not probed here, since Attach rejects them anyway.
      if (e.size <= RESOURCE_TABLE_MAX_SIZE && e.data && !inside(e.data, e.size))
        return Status::Corruption(library.Path() + ": " + ResourceName(e.type, e.id) +
                                  " of its resource table points outside the library");
    }
  }
  std::string name = library.Path();
  size_t slash = name.rfind('/');
  // Messages name the library by its file name: /usr/lib/a.so becomes a.so.
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return Attach(table, name);
}

void CResourceTable::Detach() {
  m_table = nullptr;
  m_origin.clear();
  m_index.clear();
}

Status CResourceTable::Find(uint32_t type, uint32_t id, std::string_view& bytes) const {
  bytes = {};
  auto it = m_index.find({type, id});
  if (it == m_index.end())
    return Status::NotFound((m_origin.empty() ? std::string("the resources") : m_origin) + " has no " +
                            ResourceName(type, id));
  bytes = it->second;
  return Status::Ok();
}

std::vector<uint32_t> CResourceTable::Numbers(uint32_t type) const {
  std::vector<uint32_t> out;
  // The map is ordered by type, then number, so starting at (type, 0) and stopping at the first
  // other type yields that type's numbers in ascending order.
  for (auto it = m_index.lower_bound({type, 0}); it != m_index.end() && it->first.first == type; ++it)
    out.push_back(it->first.second);
  return out;
}
