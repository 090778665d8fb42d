// Which places of the registry a snapshot records for a selection of roots,
// and under which name.
//
// The five roots overlap in a Wine prefix: HKEY_USERS\<the user's sid> is
// HKEY_CURRENT_USER (both are user.reg), HKEY_CLASSES_ROOT is the merged view
// of HKEY_LOCAL_MACHINE\Software\Classes and
// HKEY_CURRENT_USER\Software\Classes, and HKEY_CURRENT_CONFIG lies inside
// HKEY_LOCAL_MACHINE. Recording every selected root whole would report one
// change under two names, so a snapshot records each place once:
//   - HKEY_LOCAL_MACHINE when selected;
//   - HKEY_CURRENT_USER when it or HKEY_USERS is selected;
//   - HKEY_USERS when selected, without the user's sid (listed, not recorded);
//   - for HKEY_CLASSES_ROOT, the classes keys of the hives the places above
//     do not cover, under the name of the hive that stores them
//     ("HKEY_LOCAL_MACHINE\Software\Classes"), which says whether a class is
//     the machine's or the user's;
//   - HKEY_CURRENT_CONFIG only when HKEY_LOCAL_MACHINE is not selected.
// Snapshots written before this recorded each selected root whole; their
// places are the selected roots, and the comparison leaves out of them what
// another recorded root covers (IsCovered), so that they too report each
// change once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

class CRegistryScope {
 public:
  struct Place {
    RegRoot root;
    // Below the root; empty for the whole root.
    std::string subkeyPath;
    // The key path text the place is recorded as: the root's name and, for
    // a part, a backslash and subkeyPath.
    std::string name;
    // Direct subkeys that are listed but not recorded: another place holds
    // them.
    std::vector<std::string> leftOut;
  };

  // rootNumbers are the selected roots by their number 0 to 4 (HKEY_CLASSES_
  // ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
  // HKEY_CURRENT_CONFIG); userSid is the sid under which HKEY_USERS shows the
  // user's hive. eachPlaceOnce is false for snapshots of the older kind,
  // which recorded the selected roots whole.
  CRegistryScope(const std::vector<int>& rootNumbers, std::string userSid, bool eachPlaceOnce = true);

  const std::vector<Place>& Places() const { return m_places; }
  // True when the key at subkeyPath under root is recorded and compared
  // under another of the places, so that a record of it under this name is
  // passed over.
  bool IsCovered(RegRoot root, std::string_view subkeyPath) const;

 private:
  // True when some place holds root\subkeyPath (a whole root or a part
  // that contains it).
  bool Holds(RegRoot root, std::string_view subkeyPath) const;

  std::vector<Place> m_places;
  std::string m_userSid;
};
