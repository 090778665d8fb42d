/* The export directory of a run-time library: how a library exports
 * functions under names that cannot be ELF symbols.
 *
 * The skip library and the language library export functions under their
 * decorated Windows names ("?SkipThisFile@@YAHPBD@Z"). GNU ld reads "@@" in a
 * symbol name as a symbol version, so such a name cannot be an ELF symbol.
 * Instead the library exports one plain C symbol, ExportDirectory: a small
 * header that points to a table of {exact name, function} pairs ended by a
 * null entry. CLibrary (platform/Library.h) looks a name up as an ELF symbol
 * first and then in this table, by exact, case-sensitive name.
 *
 * Header only and plain C, so that a library that links against nothing of
 * ours can include it. In one source file of the library:
 *
 *   EXPORT_DIRECTORY_BEGIN
 *     EXPORT_ENTRY("?SkipThisFile@@YAHPBD@Z", SkipThisFile)
 *     EXPORT_ENTRY("?SkipThisRegistry@@YAHPBD@Z", SkipThisRegistry)
 *   EXPORT_DIRECTORY_END
 *
 * The functions themselves need no export of their own; they may be static.
 */
#ifndef SENTRACK_PLATFORM_EXPORT_DIRECTORY_H
#define SENTRACK_PLATFORM_EXPORT_DIRECTORY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every entry is stored as this type; the caller converts it back to the
 * function's real type, which it knows from the name. */
typedef void (*ExportFunction)(void);

typedef struct ExportEntry {
  const char* name; /* exact name, e.g. "?SkipThisFile@@YAHPBD@Z" */
  ExportFunction function;
} ExportEntry;

/* What the symbol ExportDirectory holds. The magic number lets the loader
 * refuse a symbol of that name that is something else. */
typedef struct ExportTable {
  uint32_t magic;             /* EXPORT_DIRECTORY_MAGIC */
  uint32_t version;           /* EXPORT_DIRECTORY_VERSION */
  const ExportEntry* entries; /* ended by an entry whose name is null */
} ExportTable;

#ifdef __cplusplus
}
#endif

#define EXPORT_DIRECTORY_SYMBOL "ExportDirectory"
#define EXPORT_DIRECTORY_MAGIC 0x44505845u /* "EXPD" in memory order */
#define EXPORT_DIRECTORY_VERSION 1u
/* The loader reads no further than this many entries. */
#define EXPORT_DIRECTORY_MAX_ENTRIES 4096

#ifdef __cplusplus
#define EXPORT_DIRECTORY_LINKAGE extern "C"
#else
#define EXPORT_DIRECTORY_LINKAGE
#endif

#define EXPORT_DIRECTORY_BEGIN static const ExportEntry ExportDirectoryEntries[] = {
#define EXPORT_ENTRY(exactName, fn) {exactName, (ExportFunction)(fn)},
#define EXPORT_DIRECTORY_END                                                                 \
  {0, 0}};                                                                                   \
  EXPORT_DIRECTORY_LINKAGE __attribute__((visibility("default"))) const ExportTable          \
      ExportDirectory;                                                                       \
  const ExportTable ExportDirectory = {EXPORT_DIRECTORY_MAGIC, EXPORT_DIRECTORY_VERSION, \
                                       ExportDirectoryEntries};

#endif /* SENTRACK_PLATFORM_EXPORT_DIRECTORY_H */
