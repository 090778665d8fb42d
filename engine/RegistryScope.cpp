/*
 * Turns the selected root numbers into the list of places a snapshot records, and answers whether
 * a key under one root is already held by another place. The constructor either lists each
 * selected root whole, for older snapshots, or applies the once-each rules, where each root's
 * inclusion depends on which other roots were selected. Holds matches a root and path against
 * every place, including parts such as a classes key, and honours each place's leftOut subkeys.
 * IsCovered maps the three overlapping roots onto the places that hold their contents, using Holds
 * and the stored user sid.
 */
#include "engine/RegistryScope.h"

#include <algorithm>

#include "engine/RegistrySection.h"
#include "platform/CaseFold.h"

namespace {

constexpr std::string_view kClasses = "Software\\Classes";

// True when path is inside (or is) the key at prefix, ignoring case.
bool IsInside(std::string_view path, std::string_view prefix) {
  // An empty prefix is a whole root, and a whole root holds every path below it.
  if (prefix.empty()) return true;
  if (path.size() < prefix.size() || !EqualsNoCase(path.substr(0, prefix.size()), prefix)) return false;
  // After a matching prefix, the path must end or go on with a backslash, so "Software\ClassesX"
  // is not inside "Software\Classes".
  return path.size() == prefix.size() || path[prefix.size()] == '\\';
}

// find gives npos when there is no backslash, and substr then keeps the whole path:
// "S-1-5\Software" gives "S-1-5", and "Software" stays "Software".
std::string_view FirstName(std::string_view path) { return path.substr(0, path.find('\\')); }

}  // namespace

CRegistryScope::CRegistryScope(const std::vector<int>& rootNumbers, std::string userSid, bool eachPlaceOnce)
    : m_userSid(std::move(userSid)) {
  auto selected = [&](int n) { return std::find(rootNumbers.begin(), rootNumbers.end(), n) != rootNumbers.end(); };
  auto whole = [&](RegRoot root) { m_places.push_back({root, "", RegRootName(root), {}}); };
  // For older snapshots, each number from 0 to 4 becomes its root whole, in the order given.
  // Numbers outside that range add nothing.
  if (!eachPlaceOnce) {
    for (int n : rootNumbers)
      if (n >= 0 && n < int(std::size(kSnapshotRegistryRoots))) whole(kSnapshotRegistryRoots[n]);
    return;
  }
  const bool machine = selected(2), users = selected(3);
  // HKEY_USERS brings HKEY_CURRENT_USER in, because the HKEY_USERS place leaves out the user's
  // sid.
  const bool user = selected(1) || users;
  if (user) whole(HKEY_CURRENT_USER);
  if (machine) whole(HKEY_LOCAL_MACHINE);
  if (users) {
    whole(HKEY_USERS);
    m_places.back().leftOut.push_back(m_userSid);
  }
  if (selected(0)) {
    // A hive's classes key is added only when its root is not already a whole place. For example,
    // with 0 and 2 selected, HKEY_LOCAL_MACHINE is whole and only
    // HKEY_CURRENT_USER\Software\Classes is added.
    for (RegRoot side : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      if (side == HKEY_CURRENT_USER ? user : machine) continue;
      m_places.push_back({side, std::string(kClasses), std::string(RegRootName(side)) + "\\" + std::string(kClasses), {}});
    }
  }
  if (selected(4) && !machine) whole(HKEY_CURRENT_CONFIG);
}

bool CRegistryScope::Holds(RegRoot root, std::string_view subkeyPath) const {
  for (const Place& place : m_places) {
    if (place.root != root || !IsInside(subkeyPath, place.subkeyPath)) continue;
    // Takes the part of the path below the place. For the place "Software\Classes" and the path
    // "Software\Classes\.txt", below becomes ".txt" once the backslash is dropped.
    std::string_view below = subkeyPath.substr(std::min(subkeyPath.size(), place.subkeyPath.size()));
    if (!below.empty() && below.front() == '\\') below.remove_prefix(1);
    // Only the first name below the place is compared with leftOut, so everything under a left-out
    // subkey is excluded as well. A path that equals the place itself is never left out.
    bool leftOut = !below.empty() && std::any_of(place.leftOut.begin(), place.leftOut.end(), [&](const std::string& n) {
      return EqualsNoCase(n, FirstName(below));
    });
    if (!leftOut) return true;
  }
  return false;
}

bool CRegistryScope::IsCovered(RegRoot root, std::string_view subkeyPath) const {
  switch (root) {
    case HKEY_USERS:
      // A key under HKEY_USERS counts as covered only when its first name is the user's sid and
      // HKEY_CURRENT_USER is held whole.
      return !m_userSid.empty() && EqualsNoCase(FirstName(subkeyPath), m_userSid) && Holds(HKEY_CURRENT_USER, "");
    case HKEY_CLASSES_ROOT:
      // The merged classes view is covered only when both hives' classes keys are held, whole or
      // as parts.
      return Holds(HKEY_LOCAL_MACHINE, kClasses) && Holds(HKEY_CURRENT_USER, kClasses);
    case HKEY_CURRENT_CONFIG:
      return Holds(HKEY_LOCAL_MACHINE, kHardwareProfile);
    default:
      return false;
  }
}
