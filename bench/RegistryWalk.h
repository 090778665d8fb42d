// The plain walk over a registry that the registry benchmarks measure
// against: every key opened, queried and enumerated, every value read.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Registry.h"

struct WalkCounts {
  uint64_t keys = 0;
  uint64_t values = 0;
  uint64_t dataBytes = 0;
};

// Walks key and everything below it depth first; false when a key that was
// enumerated cannot be opened or queried.
inline bool WalkRegistry(CRegistry& reg, const CRegKey& key, WalkCounts& counts) {
  ++counts.keys;
  RegKeyInfo info;
  if (!reg.QueryInfo(key, info)) return false;
  std::string name;
  CRegValue value;
  for (uint32_t i = 0; reg.EnumValue(key, i, name, value); ++i) {
    ++counts.values;
    counts.dataBytes += value.data.size();
  }
  for (uint32_t i = 0; reg.EnumKey(key, i, name); ++i) {
    CRegKey sub;
    if (!reg.OpenKey(key, name, sub) || !WalkRegistry(reg, sub, counts)) return false;
  }
  return true;
}
