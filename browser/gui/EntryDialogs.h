// The entry dialogs of the detail lists: dialog 135 for a file row and
// dialog 134 for a registry row. OK checks the entry (EntryForms.h) and,
// when it is wrong, says why and stays open; nothing is stored here.
#pragma once

#include "browser/Categories.h"
#include "browser/EntryForms.h"

class QWidget;

// Shows dialog 135 filled with entry; true when OK took it (checked and
// folded). A new entry's change can be chosen, an edited one's cannot.
bool RunFileEntryDialog(QWidget* parent, CFileEntry& entry, bool isNew);
// Shows dialog 134 filled with entry; true when OK took it. change says
// which data lines the row has (added: after only; deleted: before only);
// rootFixed disables the root key (a root key's list, an edited row), and
// an edited row's key name cannot change either.
bool RunRegistryEntryDialog(QWidget* parent, CRegistryEntry& entry, bool isNew, ERegistryChange change, bool rootFixed);
