// Reading Wine's registry text format; see doc/registry-format.md.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/CaseFold.h"
#include "platform/Hive.h"
#include "platform/HiveEscape.h"
#include "platform/HiveTree.h"
#include "platform/Utf16.h"
#include "platform/WinTypes.h"

using namespace hive;

namespace {

// A physical line longer than kMaxLineBytes is reported as damaged and skipped. A hex value's
// continuation lines are capped together by kMaxValueTextBytes, measured from the value's first
// character.
constexpr size_t kMaxLineBytes = size_t(16) << 20;      // one physical line
constexpr size_t kMaxValueTextBytes = size_t(64) << 20;  // one value with its continuation lines
// Run requires the first line to equal this exactly, after one trailing carriage return is
// stripped; anything else stops parsing at once.
constexpr char kHeaderLine[] = "WINE REGISTRY Version 2";
// HeaderComment reads the hive's root path after this prefix, and InitEmpty writes it.
constexpr char kRelativePrefix[] = ";; All keys relative to ";

}  // namespace

// Walks h.m_text once, line by line. Each key line opens a Block in h.m_blocks, and the value
// lines under it append ValueRefs to h.m_values. The ValueRefs hold offsets into the text, so
// m_text must stay unchanged while the parser and those offsets are in use.
struct HiveParser {
  CHive& h;
  const char* base;
  size_t size;
  // Byte offset where the next unread line starts. ValueLine advances it as well when it consumes
  // continuation lines.
  size_t pos = 0;
  uint32_t lineNo = 0;
  // Only the first problem's message is kept; Run appends the count of the others.
  size_t problems = 0;
  // Null before the first key line and after a damaged key line, so the values and options that
  // follow are dropped.
  CHive::Key* cur = nullptr;
  bool inHeader = true;
  // Index of the open block in h.m_blocks, or -1 when no block is open.
  int64_t curBlock = -1;
  bool haveSecs = false, haveTime = false;
  uint64_t secs = 0, fileTime = 0;
  // Entry i is the key at depth i+1 of the last key path. Resolve reuses its common prefix, and
  // SiblingOfPrevious swaps its last entry.
  std::vector<CHive::Key*> stack;  // path of the previous key line
  std::vector<std::string> comps;

  explicit HiveParser(CHive& hive) : h(hive), base(hive.m_text.data()), size(hive.m_text.size()) {}

  // The lineNo at the first problem goes into the message, e.g. "user.reg:12: unrecognized line".
  // Later problems only raise the count.
  void Damage(const std::string& what) {
    if (problems++ == 0) h.m_damage = Status::Corruption(h.m_fileName + ":" + std::to_string(lineNo) + ": " + what);
  }

  // The current line: [ls, ce) without its line break; next is where the
  // following line starts.
  struct Line {
    const char* ls;
    const char* ce;
    size_t next;
  };
  // For the text "ab\r\ncd", the first call gives ls=0, ce=2, next=4, and the second gives ls=4,
  // ce=6, next=6. A last line without '\n' ends at size.
  bool NextLine(Line& line) {
    if (pos >= size) return false;
    const char* ls = base + pos;
    const char* nl = static_cast<const char*>(std::memchr(ls, '\n', size - pos));
    const char* le = nl ? nl : base + size;
    line.ls = ls;
    line.ce = (le > ls && le[-1] == '\r') ? le - 1 : le;
    line.next = nl ? size_t(nl - base) + 1 : size;
    pos = line.next;
    ++lineNo;
    return true;
  }

  // end is the start of the next key line, or the text's size. A #time line wins over the key
  // line's seconds; for example secs=1 gives 10000000 + kFileTimeUnixEpoch. A key already holding
  // ownTime keeps the time of its first block.
  void FinishBlock(size_t end) {
    if (curBlock < 0) return;
    CHive::Block& b = h.m_blocks[size_t(curBlock)];
    b.end = uint32_t(end);
    CHive::Key* k = b.key;
    uint64_t t = haveTime ? fileTime : haveSecs ? secs * 10000000ULL + kFileTimeUnixEpoch : 0;
    if (!k->ownTime) {
      k->time = t;
      k->ownTime = true;
    }
    // Keys implied by this one take the time of their first written subkey.
    for (CHive::Key* a = k->parent; a && !a->ownTime && a->time == 0; a = a->parent) a->time = t;
    curBlock = -1;
  }

  // Splits a key path into names; false with err on damage.
  bool SplitPath(std::string_view raw, const char*& err) {
    comps.clear();
    bool fast = true;
    for (size_t i = 0; i < raw.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(raw[i]);
      // A single backslash starts an escape, so the raw text cannot simply be cut at backslashes.
      if (c >= 0x80 || (c == '\\' && (i + 1 >= raw.size() || raw[i + 1] != '\\'))) {
        fast = false;
        break;
      }
      if (c == '\\') ++i;
    }
    if (fast) {
      size_t start = 0;
      for (size_t i = 0; i <= raw.size();) {
        if (i == raw.size() || raw[i] == '\\') {
          comps.emplace_back(raw.substr(start, i - start));
          if (i == raw.size()) break;
          // Steps over both backslashes of the separator.
          i += 2;
          start = i;
        } else {
          ++i;
        }
      }
      for (const std::string& c : comps)
        if (c.size() > kMaxKeyNameUnits) {
          err = "key name longer than 255 characters";
          return false;
        }
    } else {
      // Names cannot hold a backslash: every one decoded is a separator.
      std::string path = DecodeText(raw, false);
      size_t start = 0;
      for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\') {
          comps.push_back(path.substr(start, i - start));
          if (Utf16Length(comps.back()) > kMaxKeyNameUnits) {
            err = "key name longer than 255 characters";
            return false;
          }
          start = i + 1;
        }
      }
    }
    // Splitting "" yields one empty name, which the check below would reject.
    if (raw.empty()) comps.clear();  // "[]" is the hive's own root
    for (const std::string& c : comps)
      if (c.empty()) {
        err = "empty key name in a key path";
        return false;
      }
    if (comps.size() > kMaxDepth) {
      err = "key path nested too deeply";
      return false;
    }
    return true;
  }

  // Subkeys are appended as they come and sorted once at the end, so that a
  // file with its keys in any order reads in O(n log n). Subkeys of a parent
  // that got one out of order are found meanwhile through a hash table of
  // (parent, name ignoring case), open addressing in one array.
  struct ChildSlot {
    uint64_t hash;
    CHive::Key* key;  // nullptr: empty
  };
  std::vector<ChildSlot> childTable;
  size_t childTableUsed = 0;
  std::vector<CHive::Key*> unsortedParents;

  // Equal for names that CompareNames finds equal: the folded form's bytes.
  static uint64_t ChildHash(const CHive::Key* parent, std::string_view name) {
    // The parent's address is mixed into the seed, so equal names under different parents usually
    // land in different slots.
    uint64_t h = 1469598103934665603ULL ^ (uint64_t(reinterpret_cast<uintptr_t>(parent)) * 0x9E3779B97F4A7C15ULL);
    auto mix = [&h](std::string_view text) {
      for (unsigned char c : text) {
        // Folds ASCII capitals to lower case. Names with any byte of 0x80 or above are folded
        // whole by FoldCase instead.
        if (unsigned(c - 'A') < 26u) c = static_cast<unsigned char>(c + 32);
        h = (h ^ c) * 1099511628211ULL;
      }
    };
    for (char c : name) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        mix(FoldCase(name));
        // The final shift brings high bits down into the low bits that the mask keeps.
        return h ^ (h >> 29);
      }
    }
    mix(name);
    return h ^ (h >> 29);
  }
  CHive::Key* LookUpChild(const CHive::Key* parent, std::string_view name, uint64_t hash) const {
    // The table is never empty here: it is only searched for parents already marked unsorted,
    // whose children were indexed. Its size is a power of two, so the mask wraps the linear probe.
    size_t mask = childTable.size() - 1;
    for (size_t i = size_t(hash) & mask; childTable[i].key; i = (i + 1) & mask) {
      const ChildSlot& slot = childTable[i];
      if (slot.hash == hash && slot.key->parent == parent && CompareNames(slot.key->name, name) == 0) return slot.key;
    }
    return nullptr;
  }
  void IndexChild(CHive::Key* k, uint64_t hash) {
    // The table grows before it would pass half full. With 1024 slots, the 513th entry gives
    // (512+1)*2 = 1026 > 1024, so the table doubles to 2048. The entries are then reinserted with
    // their stored hashes, and that recursion cannot grow it again.
    if ((childTableUsed + 1) * 2 > childTable.size()) {
      std::vector<ChildSlot> old(std::max<size_t>(1024, childTable.size() * 2), ChildSlot{0, nullptr});
      old.swap(childTable);
      childTableUsed = 0;
      for (const ChildSlot& slot : old)
        if (slot.key) IndexChild(slot.key, slot.hash);
    }
    size_t mask = childTable.size() - 1;
    size_t i = size_t(hash) & mask;
    while (childTable[i].key) i = (i + 1) & mask;
    childTable[i] = ChildSlot{hash, k};
    ++childTableUsed;
  }

  // The subkey of that name, made when there is none (named by *owned when
  // given, which is then taken).
  CHive::Key* Child(CHive::Key* parent, std::string_view name, std::string* owned) {
    auto& c = parent->children;
    // While the children are still in order, a new name is appended if it sorts after the last
    // one. Otherwise the parent switches to the hash table for the rest of the parse.
    if (!parent->childrenUnsorted) {
      if (CHive::Key* found = h.FindSubkey(parent, name)) return found;
      CHive::Key* k = h.NewKey(parent, owned ? std::move(*owned) : std::string(name), false);
      // Example: with children "a" and "c", a new "b" compares lower than "c", so the parent
      // becomes unsorted. The key has already been made either way.
      if (c.empty() || CompareNames(c.back()->name, k->name) < 0) {
        c.push_back(k);  // in order, as Wine writes
        return k;
      }
      parent->childrenUnsorted = true;
      unsortedParents.push_back(parent);
      for (CHive::Key* sibling : c) IndexChild(sibling, ChildHash(parent, sibling->name));
      c.push_back(k);
      IndexChild(k, ChildHash(parent, k->name));
      return k;
    }
    uint64_t hash = ChildHash(parent, name);
    if (CHive::Key* found = LookUpChild(parent, name, hash)) return found;
    CHive::Key* k = h.NewKey(parent, owned ? std::move(*owned) : std::string(name), false);
    c.push_back(k);
    IndexChild(k, hash);
    return k;
  }

  // Sorts what came out of order. Most comparisons are settled by the first
  // sixteen bytes of ASCII names, kept beside the key so that sorting does
  // not visit every key again and again.
  void SortChildren() {
    struct Item {
      uint64_t hi, lo;
      bool packed;  // the first sixteen bytes (or fewer) are ASCII
      CHive::Key* key;
    };
    std::vector<Item> items;
    for (CHive::Key* p : unsortedParents) {
      items.clear();
      items.reserve(p->children.size());
      for (CHive::Key* k : p->children) {
        Item it{0, 0, true, k};
        for (size_t i = 0; i < 16; ++i) {
          unsigned char c = i < k->name.size() ? static_cast<unsigned char>(k->name[i]) : 0;
          if (c >= 0x80) it.packed = false;
          if (unsigned(c - 'A') < 26u) c = static_cast<unsigned char>(c + 32);
          (i < 8 ? it.hi : it.lo) |= uint64_t(c) << (8 * (7 - i % 8));
        }
        items.push_back(it);
      }
      std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.packed && b.packed && (a.hi != b.hi || a.lo != b.lo)) return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
        return CompareNames(a.key->name, b.key->name) < 0;
      });
      for (size_t i = 0; i < items.size(); ++i) p->children[i] = items[i].key;
      p->childrenUnsorted = false;
    }
    unsortedParents.clear();
    // Swapping with an empty vector frees the table's memory, not just its contents.
    std::vector<ChildSlot>().swap(childTable);
    childTableUsed = 0;
  }

  std::vector<CHive::Key*> irregularKeys;
  // A key is listed only once, however often it is marked. Run materializes each listed key after
  // parsing.
  void MarkIrregular(CHive::Key* k) {
    if (!k->irregular) irregularKeys.push_back(k);
    k->irregular = true;
  }

  // Wine writes siblings one after another: a key whose path differs from
  // the previous one only in its last plain name needs no full resolving.
  std::string_view prevParentRaw;  // the previous path through its last separator
  // Example: after [Software\\\\Wine], prevParentRaw is "Software\\\\", so [Software\\\\Zed] gives
  // the name "Zed" under the stack's second-to-last key. Names with a backslash or non-ASCII bytes
  // may be escaped and go the long way.
  CHive::Key* SiblingOfPrevious(std::string_view raw) {
    if (prevParentRaw.empty() || stack.empty() || raw.size() <= prevParentRaw.size() ||
        std::memcmp(raw.data(), prevParentRaw.data(), prevParentRaw.size()) != 0)
      return nullptr;
    std::string_view name = raw.substr(prevParentRaw.size());
    if (name.size() > kMaxKeyNameUnits) return nullptr;
    for (char c : name)
      if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) return nullptr;
    CHive::Key* parent = stack.size() >= 2 ? stack[stack.size() - 2] : h.m_root;
    CHive::Key* child = Child(parent, name, nullptr);
    stack.back() = child;
    return child;
  }
  // Left empty for the root "[]", for non-ASCII text, for a path without a separator, or when a
  // single backslash (an escape) appears before the last separator or in the last name.
  void RememberParent(std::string_view raw) {
    prevParentRaw = std::string_view();
    if (stack.empty()) return;
    for (char c : raw)
      if (static_cast<unsigned char>(c) >= 0x80) return;
    size_t cut = raw.rfind("\\\\");
    if (cut == std::string_view::npos) return;
    // Only when every backslash before it pairs up as a separator.
    for (size_t i = 0; i < cut; ++i) {
      if (raw[i] != '\\') continue;
      if (raw[i + 1] != '\\') return;
      ++i;
    }
    if (raw.substr(cut + 2).find('\\') != std::string_view::npos) return;
    prevParentRaw = raw.substr(0, cut + 2);
  }

  // Example: with the stack [Software, Wine] and comps [Software, Classes, X], Software is kept,
  // Wine is dropped, and Classes and X are found or made. Names are matched ignoring case.
  CHive::Key* Resolve() {
    CHive::Key* k = h.m_root;
    size_t i = 0;
    for (; i < comps.size() && i < stack.size(); ++i) {
      if (CompareNames(stack[i]->name, comps[i]) != 0) break;
      k = stack[i];
    }
    stack.resize(i);
    for (; i < comps.size(); ++i) {
      CHive::Key* child = Child(k, comps[i], &comps[i]);
      stack.push_back(child);
      k = child;
    }
    return k;
  }

  // The previous block ends where this line starts, and the first key line ends the header.
  void KeyLine(const Line& line, const char* p) {
    FinishBlock(size_t(line.ls - base));
    if (inHeader) {
      h.m_headerEnd = uint32_t(line.ls - base);
      inHeader = false;
    }
    cur = nullptr;
    bool plain;
    const char* err = nullptr;
    size_t units;
    const char* close = ScanEscaped(p + 1, line.ce, ']', plain, units, err);
    // cur was already cleared, so the lines under this damaged key are skipped.
    if (!close) return Damage(err);
    const char* r = close + 1;
    while (r < line.ce && IsBlank(*r)) ++r;
    haveSecs = haveTime = false;
    // Digits stop being taken once v reaches 2^40. Any digits still left then fail the check for
    // trailing text.
    if (r < line.ce && *r >= '0' && *r <= '9') {
      uint64_t v = 0;
      while (r < line.ce && *r >= '0' && *r <= '9' && v < (1ULL << 40)) v = v * 10 + uint64_t(*r++ - '0');
      secs = v;
      haveSecs = true;
    }
    while (r < line.ce && IsBlank(*r)) ++r;
    if (r != line.ce) return Damage("unexpected text after the key name");
    std::string_view raw(p + 1, size_t(close - p - 1));
    CHive::Key* k = SiblingOfPrevious(raw);
    if (!k) {
      if (!SplitPath(raw, err)) {
        // Stops the next key line from being matched against the previous key's parent path.
        prevParentRaw = std::string_view();
        return Damage(err);
      }
      k = Resolve();
      RememberParent(raw);
    }
    // A new block starts at this key line. Its body runs to the end of the key line so far, and
    // its first value is the next entry of m_values.
    h.m_blocks.push_back(CHive::Block{k, uint32_t(line.ls - base), uint32_t(line.next), 0, uint32_t(h.m_values.size()), 0, 0, 0});
    curBlock = int64_t(h.m_blocks.size() - 1);
    // A second block for the same key marks it irregular; k->block keeps pointing to its first
    // block.
    if (k->block >= 0)
      MarkIrregular(k);
    else
      k->block = int32_t(curBlock);
    cur = k;
  }

  // Before any key, only #arch in the header is checked. Options after a damaged key line are
  // dropped.
  void OptionLine(const Line& line, const char* p) {
    if (!cur) {
      if (inHeader && StartsWith(p, line.ce, "#arch=")) {
        std::string_view arch(p + 6, size_t(line.ce - p - 6));
        if (arch != "win32" && arch != "win64") Damage("unknown #arch");
      }
      return;  // other global options are ignored, as Wine ignores them
    }
    // Widens the block's body over this option line.
    h.m_blocks[size_t(curBlock)].bodyEnd = uint32_t(line.next);
    if (StartsWith(p, line.ce, "#time=")) {
      const char* r = p + 6;
      uint64_t v = 0;
      int digits = 0;
      for (; r < line.ce && HexDigit(*r) >= 0; ++r, ++digits) v = (v << 4) | uint64_t(HexDigit(*r));
      while (r < line.ce && IsBlank(*r)) ++r;
      // A #time value needs one to sixteen hex digits and nothing but blanks after them.
      if (digits == 0 || digits > 16 || r != line.ce) return Damage("bad #time line");
      fileTime = v;
      haveTime = true;
    } else if (StartsWith(p, line.ce, "#class=")) {
      const char* r = p + 7;
      if (r >= line.ce || *r != '"') return Damage("bad #class line");
      bool plain;
      size_t units;
      const char* err = nullptr;
      const char* close = ScanEscaped(r + 1, line.ce, '"', plain, units, err);
      if (!close) return Damage(err);
      cur->className = std::make_unique<std::string>(DecodeText(std::string_view(r + 1, size_t(close - r - 1)), plain));
    } else if (StartsWith(p, line.ce, "#link")) {
      const char* r = p + 5;
      while (r < line.ce && IsBlank(*r)) ++r;
      // The key becomes a link only when "#link" is followed by blanks alone.
      if (r == line.ce) cur->link = true;
    }
  }

  // Checks one value starting at p and records it for the current key.
  void ValueLine(const Line& first, const char* p) {
    // A value under a damaged key line is still read through, so that its
    // continuation lines are not taken for lines of their own.
    const char* ce = first.ce;
    const char* err = nullptr;
    uint32_t nameField = 0;
    size_t nameUnits = 0, dataBytes = 0;
    const char* q;
    if (*p == '@') {
      nameField = kNameDefault;
      q = p + 1;
    } else {
      bool plain;
      const char* close = ScanEscaped(p + 1, ce, '"', plain, nameUnits, err);
      if (!close) return Damage(err);
      size_t rawLen = size_t(close - p - 1);
      if (nameUnits > kMaxValueNameUnits) return Damage("value name longer than 16383 characters");
      // Packs the raw name's length with a flag that says its text must be decoded before use.
      nameField = uint32_t(rawLen) | (plain ? 0 : kNameEscaped);
      q = close + 1;
    }
    while (q < ce && IsBlank(*q)) ++q;
    if (q >= ce || *q != '=') return Damage("missing '=' after the value name");
    ++q;
    while (q < ce && IsBlank(*q)) ++q;
    const char* valueEnd = ce;  // end of the value's last line
    enum { kString, kDword, kHex, kBad } kind = kBad;
    if (q < ce && *q == '"') {
      kind = kString;
      ++q;
    } else if (StartsWith(q, ce, "str:\"")) {
      kind = kString;
      q += 5;
    } else if (StartsWith(q, ce, "str(2):\"") || StartsWith(q, ce, "str(7):\"")) {
      kind = kString;
      q += 8;
    } else if (StartsWith(q, ce, "dword:")) {
      kind = kDword;
      q += 6;
    } else if (StartsWith(q, ce, "hex:")) {
      kind = kHex;
      q += 4;
    } else if (StartsWith(q, ce, "hex(")) {
      const char* r = q + 4;
      int digits = 0;
      while (r < ce && HexDigit(*r) >= 0) ++r, ++digits;
      if (digits > 0 && digits <= 8 && StartsWith(r, ce, "):")) {
        kind = kHex;
        q = r + 2;
      }
    }
    if (kind == kBad) return Damage("unknown value type");
    if (kind == kString) {
      bool plain;
      size_t units;
      const char* close = ScanEscaped(q, ce, '"', plain, units, err);
      if (!close) return Damage(err);
      // UTF-16 with its terminator: "abc" gives 2*(3+1) = 8 bytes.
      dataBytes = 2 * (units + 1);
      const char* r = close + 1;
      while (r < ce && IsBlank(*r)) ++r;
      if (r != ce) return Damage("unexpected text after the value");
    } else if (kind == kDword) {
      const char* r = q;
      while (r < ce && HexDigit(*r) >= 0) ++r;
      size_t digits = size_t(r - q);
      while (r < ce && IsBlank(*r)) ++r;
      if (digits == 0 || digits > 8 || r != ce) return Damage("bad dword value");
      dataBytes = 4;
    } else {
      const char* r = q;
      const char* lineEnd = ce;
      for (;;) {
        // Wine's own form, "xx," again and again, goes quickly.
        const char* fast = r;
        while (lineEnd - r >= 3 && r[2] == ',' && HexDigit(r[0]) >= 0 && HexDigit(r[1]) >= 0) r += 3;
        dataBytes += size_t(r - fast) / 3;
        while (r < lineEnd && HexDigit(*r) >= 0) {
          ++dataBytes;
          if (r + 1 < lineEnd && HexDigit(r[1]) >= 0) {
            // Three hex digits in a row cannot form one byte.
            if (r + 2 < lineEnd && HexDigit(r[2]) >= 0) return Damage("bad hex digits in a value");
            r += 2;
          } else {
            ++r;
          }
          while (r < lineEnd && IsBlank(*r)) ++r;
          if (r < lineEnd && *r == ',') ++r;
          while (r < lineEnd && IsBlank(*r)) ++r;
        }
        if (r == lineEnd) break;
        if (*r != '\\') return Damage("bad hex digits in a value");
        ++r;
        while (r < lineEnd && IsBlank(*r)) ++r;
        if (r != lineEnd) return Damage("unexpected text after '\\' in a value");
        Line more;
        // NextLine moves pos past the continuation line, so Run never sees it as a line of its
        // own.
        if (!NextLine(more)) return Damage("the file ends inside a value");
        if (size_t(more.ce - more.ls) > kMaxLineBytes) return Damage("line too long");
        if (size_t(more.ce - p) > kMaxValueTextBytes) return Damage("value too long");
        lineEnd = more.ce;
        valueEnd = more.ce;
        r = more.ls;
        while (r < lineEnd && IsBlank(*r)) ++r;
      }
    }
    // Checked only after any continuation lines are consumed. Outside the header, the damaged key
    // line was already reported.
    if (!cur) {
      if (inHeader) Damage("value outside a key");
      return;
    }
    CHive::Block& b = h.m_blocks[size_t(curBlock)];
    // Start, total length over all its lines, and the packed name field.
    CHive::ValueRef ref{uint32_t(p - base), uint32_t(valueEnd - p), nameField};
    b.maxNameUnits = std::max(b.maxNameUnits, uint32_t(nameUnits));
    b.maxDataBytes = std::max(b.maxDataBytes, uint32_t(std::min<size_t>(dataBytes, UINT32_MAX)));
    // Within a block, names must rise strictly. A name equal to or below the previous one, which
    // belongs to the same block while valueCount > 0, marks the key irregular.
    if (b.valueCount > 0 && !cur->irregular && CompareRefNames(h.m_values.back(), ref) >= 0) MarkIrregular(cur);
    h.m_values.push_back(ref);
    ++b.valueCount;
    // pos is already past the value's last continuation line.
    b.bodyEnd = uint32_t(pos);
  }

  // Plain names are compared straight from the text, skipping the opening quote; escaped names are
  // decoded through RefName first.
  int CompareRefNames(const CHive::ValueRef& a, const CHive::ValueRef& b) {
    bool plainA = !(a.name & kNameEscaped), plainB = !(b.name & kNameEscaped);
    if (plainA && plainB) {
      std::string_view na((a.name & kNameDefault) ? base : base + a.start + 1, a.name & kNameLenMask);
      std::string_view nb((b.name & kNameDefault) ? base : base + b.start + 1, b.name & kNameLenMask);
      return CompareNames(na, nb);
    }
    return CompareNames(h.RefName(a), h.RefName(b));
  }

  // Only the first such comment in the header counts. Example: "REGISTRY\\\\Machine" decodes to
  // "REGISTRY\Machine", and m_relativeTo becomes "Machine".
  void HeaderComment(const Line& line, const char* p) {
    if (!inHeader || !h.m_relativeTo.empty() || !StartsWith(p, line.ce, kRelativePrefix)) return;
    std::string_view raw(p + sizeof(kRelativePrefix) - 1, size_t(line.ce - p) - (sizeof(kRelativePrefix) - 1));
    while (!raw.empty() && IsBlank(raw.back())) raw.remove_suffix(1);
    // Older Wine writes "\\Machine", Wine 8 "REGISTRY\\Machine": both name
    // the same place below the registry's root.
    std::string path = DecodeText(raw, IsPlainAscii(raw));
    size_t start = path.find_first_not_of('\\');
    path = start == std::string::npos ? std::string() : path.substr(start);
    if (path.size() > 9 && EqualsNoCase(std::string_view(path).substr(0, 9), "REGISTRY\\")) path.erase(0, 9);
    h.m_relativeTo = path;
  }

  Status Run() {
    Line line;
    lineNo = 0;
    // Without the exact header line, nothing else is read, and the whole text counts as header.
    if (!NextLine(line) || std::string_view(line.ls, size_t(line.ce - line.ls)) != kHeaderLine) {
      lineNo = 1;
      Damage("not a Wine registry file: the first line is not \"" + std::string(kHeaderLine) + "\"");
      h.m_headerEnd = uint32_t(size);
      return h.m_damage;
    }
    // Capacity is guessed from the size: one value per 64 bytes and one block per 512 bytes.
    h.m_values.reserve(size / 64);
    h.m_blocks.reserve(size / 512);
    while (NextLine(line)) {
      if (size_t(line.ce - line.ls) > kMaxLineBytes) {
        Damage("line too long");
        continue;
      }
      const char* p = line.ls;
      while (p < line.ce && IsBlank(*p)) ++p;
      if (p == line.ce) continue;
      switch (*p) {
        case '[':
          KeyLine(line, p);
          break;
        case '"':
        case '@':
          ValueLine(line, p);
          break;
        case '#':
          OptionLine(line, p);
          break;
        case ';':
          HeaderComment(line, p);
          break;
        default:
          Damage("unrecognized line");
          break;
      }
    }
    // Closes the last block, then sorts the out-of-order children before the index table is freed.
    FinishBlock(size);
    SortChildren();
    if (inHeader) h.m_headerEnd = uint32_t(size);
    // With three damaged lines, the first message gets " (and 2 more damaged lines)".
    if (problems > 1)
      h.m_damage = Status::Corruption(h.m_damage.Message() + " (and " + std::to_string(problems - 1) +
                                      " more damaged line" + (problems > 2 ? "s)" : ")"));
    // Keys whose values are out of order, repeated, or spread over several
    // blocks are read the way Wine reads them: sorted, the last one winning.
    if (!irregularKeys.empty()) {
      // Every block of each irregular key is gathered in file order, so Materialize can let the
      // last value of a name win.
      std::unordered_map<CHive::Key*, std::vector<uint32_t>> irregular;
      for (CHive::Key* k : irregularKeys) irregular[k];
      for (size_t i = 0; i < h.m_blocks.size(); ++i) {
        auto it = irregular.find(h.m_blocks[i].key);
        if (it != irregular.end()) it->second.push_back(uint32_t(i));
      }
      for (auto& [key, blocks] : irregular) h.Materialize(key, &blocks);
    }
    return h.m_damage;
  }
};

// Reset clears the earlier content first. A text over kMaxHiveBytes leaves the hive empty and
// damaged.
Status CHive::Parse(std::string text, std::string fileName) {
  Reset();
  m_fileName = std::move(fileName);
  if (text.size() > kMaxHiveBytes) {
    m_damage = Status::Corruption(m_fileName + ": the file is too large for a registry hive (" +
                                  std::to_string(text.size()) + " bytes)");
    return m_damage;
  }
  m_text.resize(text.size());
  if (!text.empty()) std::memcpy(m_text.data(), text.data(), text.size());
  return ParseText();
}

// Parses m_text in place; Load fills m_text and then calls this.
Status CHive::ParseText() {
  HiveParser parser(*this);
  return parser.Run();
}

// Builds a hive text with no keys and parses it. For relativeTo "Machine\Software", the comment
// reads "REGISTRY\\\\Machine\\\\Software": each name is escaped, and the names are joined by
// doubled backslashes.
void CHive::InitEmpty(std::string_view relativeTo, std::string fileName) {
  std::string text = std::string(kHeaderLine) + "\n" + kRelativePrefix + "REGISTRY\\\\";
  std::string_view rest = relativeTo;
  // An empty relativeTo escapes one empty name and stops.
  for (;;) {
    size_t cut = rest.find('\\');
    EscapeUtf8(rest.substr(0, cut), '[', ']', text);
    if (cut == std::string_view::npos) break;
    text += "\\\\";
    rest.remove_prefix(cut + 1);
  }
  text += "\n\n#arch=win64\n";
  Parse(std::move(text), std::move(fileName));
}
