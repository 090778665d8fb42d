/* The resource table of a library or program: dialogs, menus, strings,
 * images and the other resources that Windows keeps in a PE file's
 * resource section, here as one plain C table of {type, number, bytes}.
 *
 * A language library exports the table under the plain C symbol
 * ResourceTable; the program links its own table in. CResourceTable
 * (platform/Resources.h) checks a table and finds resources in it. The
 * meaning of each type's bytes is described in doc/language-library.md.
 *
 * Header only and plain C, so that a library that links against nothing of
 * ours can include it. The tables are generated at build time by
 * lexpack/tools/EmbedResources.cpp from a resource list and its files.
 */
#ifndef SENTRACK_PLATFORM_RESOURCE_TABLE_H
#define SENTRACK_PLATFORM_RESOURCE_TABLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Resource types, numbered as Windows numbers them where Windows has one. */
#define RESOURCE_CURSOR 1u       /* PNG image with its hot spot in a text chunk */
#define RESOURCE_BITMAP 2u       /* PNG image */
#define RESOURCE_ICON 3u         /* PNG image */
#define RESOURCE_MENU 4u         /* menu script (UTF-8 text) */
#define RESOURCE_DIALOG 5u       /* Qt Designer .ui XML */
#define RESOURCE_STRING 6u       /* one UTF-8 text per number (no terminator) */
#define RESOURCE_ACCELERATOR 9u  /* accelerator table (UTF-8 text) */
#define RESOURCE_RCDATA 10u      /* raw bytes */
#define RESOURCE_DLGINIT 240u    /* fixed entries of combo boxes (UTF-8 text) */
#define RESOURCE_TOOLBAR 241u    /* toolbar layout (UTF-8 text) */
#define RESOURCE_ANIMATION 256u  /* PNG strip of square frames */
#define RESOURCE_EXE 257u        /* an executable carried by the program */

typedef struct ResourceEntry {
  uint32_t type;              /* RESOURCE_* */
  uint32_t id;                /* the resource's number */
  uint32_t size;              /* bytes at data */
  const unsigned char* data;  /* may be null only when size is 0 */
} ResourceEntry;

typedef struct ResourceTableHeader {
  uint32_t magic;                /* RESOURCE_TABLE_MAGIC */
  uint32_t version;              /* RESOURCE_TABLE_VERSION */
  uint32_t count;                /* entries at entries */
  const ResourceEntry* entries;  /* in any order; each type and number once */
} ResourceTableHeader;

#ifdef __cplusplus
}
#endif

#define RESOURCE_TABLE_SYMBOL "ResourceTable"
#define RESOURCE_TABLE_MAGIC 0x53455852u /* "RXES" in memory order */
#define RESOURCE_TABLE_VERSION 1u
/* A reader refuses tables with more entries or larger resources. */
#define RESOURCE_TABLE_MAX_ENTRIES 65536u
#define RESOURCE_TABLE_MAX_SIZE (64u * 1024u * 1024u)

#endif /* SENTRACK_PLATFORM_RESOURCE_TABLE_H */
