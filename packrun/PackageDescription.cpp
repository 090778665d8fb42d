/*
 * Turns a line-based package description into a CPackageInput. LoadDescription reads the file and
 * takes its directory as the base for relative paths. ParseDescription resets the output and runs
 * a CParser, which splits the text into lines, tokenizes each one with Tokenize and dispatches on
 * the keyword in Item. The string, file, ini, registry and patch items attach to the component
 * declared last. m_lines grows in step with m_out.components and keeps the source line of each
 * component and of its file, ini and patch items. After the last line, CheckDestinations checks
 * every component's destinations and reports a failure at the recorded line.
 */
#include "packrun/PackageDescription.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "packrun/Destination.h"
#include "platform/HostFileSystem.h"

using namespace packfmt;

namespace {

// One tokenized line: the first word, then the attribute pairs in the order written. Repeated
// names are kept here and rejected later by Take.
struct CLine {
  std::string keyword;
  std::vector<std::pair<std::string, std::string>> attrs;
};

// Splits one line: keyword, then name=value pairs; a value is a bare word or
// a double-quoted text with \" \\ and \xHH escapes (other backslashes stay).
bool Tokenize(const std::string& line, CLine& out, std::string& error) {
  // i is the one cursor shared by the lambda and every loop below. Each stage leaves it on the
  // first character it did not consume.
  size_t i = 0;
  auto skipSpace = [&] {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  };
  skipSpace();
  while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) out.keyword.push_back(line[i++]);
  // Each pass reads one name=value pair. Reaching the end of the line after skipping spaces is the
  // only successful exit, so a line with just a keyword yields no attributes.
  for (;;) {
    skipSpace();
    if (i >= line.size()) return true;
    std::string name;
    // A name stops at '=' or at whitespace. So "a = b" fails below because "a" has no value, and
    // "=x" gives an empty name.
    while (i < line.size() && line[i] != '=' && !std::isspace(static_cast<unsigned char>(line[i]))) {
      name.push_back(line[i++]);
    }
    if (i >= line.size() || line[i] != '=') {
      error = "\"" + name + "\" needs a value (name=value)";
      return false;
    }
    ++i;
    std::string value;
    // Example: text="a \"b\"" yields a "b". A bare value runs to the next whitespace and takes no
    // escapes.
    if (i < line.size() && line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash that is the last character of the line is kept as itself, and the loop then
        // ends with no closing quote.
        if (c == '\\' && i < line.size()) {
          char n = line[i];
          if (n == '"' || n == '\\') {
            value.push_back(n);
            ++i;
            continue;
          }
          // Both hex digits must lie inside the line and be valid. Otherwise the backslash and the
          // x are kept literally, one per pass. Two hex digits give exactly one byte.
          if (n == 'x' && i + 2 < line.size() + 0 && std::isxdigit(static_cast<unsigned char>(line[i + 1])) &&
              std::isxdigit(static_cast<unsigned char>(line[i + 2]))) {
            value.push_back(char(std::strtoul(line.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 3;
            continue;
          }
        }
        value.push_back(c);
      }
      if (!closed) {
        error = "the value of \"" + name + "\" has no closing quotation mark";
        return false;
      }
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) value.push_back(line[i++]);
    }
    // Pairs are appended even when the name repeats. Take rejects the repeat for each keyword.
    out.attrs.emplace_back(std::move(name), std::move(value));
  }
}

// Fills the caller's CPackageInput through a reference, so the output must outlive the parser.
// m_lineNo and m_lines carry over between Parse calls.
class CParser {
 public:
  CParser(const std::string& fileName, const std::string& baseDir, CPackageInput& out)
      : m_fileName(fileName), m_baseDir(baseDir), m_out(out) {}

  Status Parse(const std::string& text) {
    size_t start = 0;
    // Using <= makes a final line without a newline count. When the text ends in a newline, the
    // extra empty line is skipped as blank. Empty text goes straight to CheckDestinations.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      // The line is counted before the blank and comment test, so messages give the line number an
      // editor shows.
      ++m_lineNo;
      start = end + 1;
      // Strips the carriage return of CRLF line ends so it does not end up in the last value.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t first = line.find_first_not_of(" \t");
      // Skips blank lines and lines whose first non-space, non-tab character is #. A # later in a
      // line is ordinary text.
      if (first == std::string::npos || line[first] == '#') continue;
      CLine l;
      std::string error;
      // The first bad line ends the parse. Items read before it stay in m_out.
      if (!Tokenize(line, l, error)) return Fail(error);
      Status s = Item(l);
      if (!s) return s;
    }
    return CheckDestinations();
  }

 private:
  // Uses the current line, so it is only meaningful while a line is being handled.
  // CheckDestinations uses FailAt with a stored line instead.
  Status Fail(const std::string& msg) const { return FailAt(m_lineNo, msg); }
  Status FailAt(int lineNo, const std::string& msg) const {
    return Status::InvalidArgument(m_fileName + ":" + std::to_string(lineNo) + ": " + msg);
  }

  // Once every file is known (an INI or patch file may name one declared
  // later): the destinations of each component, refused with the line of
  // the item that gave the name.
  Status CheckDestinations() const {
    // Only the first component with a bad destination is reported.
    for (size_t ci = 0; ci < m_out.components.size(); ++ci) {
      const CComponentInput& comp = m_out.components[ci];
      std::vector<CFileEntry> files;
      // The check takes plain CFileEntry values, so the entries are copied out of the file inputs.
      for (const CPackageFileInput& f : comp.files) files.push_back(f.entry);
      CDestinationPlace place;
      Status s = CheckComponentDestinations(ci, comp.component, files, place);
      if (s) continue;
      const CItemLines& lines = m_lines[ci];
      // place tells which list the bad entry came from. Its index is mapped to the line saved when
      // that item was read, and any other tag falls back to the component's own line. m_lines[ci]
      // exists because Item pushes one element for every component.
      int lineNo = place.tag == kTagFiles        ? lines.files[place.entry]
                   : place.tag == kTagIniEntries ? lines.inis[place.entry]
                   : place.tag == kTagPatches    ? lines.patches[place.entry]
                                                 : lines.component;
      return FailAt(lineNo, place.Describe() + ": " + s.Message());
    }
    return Status::Ok();
  }

  // The attributes of the current line, each to be used once.
  Status Take(const CLine& l, const std::set<std::string>& allowed, std::map<std::string, std::string>& out) {
    // Unknown names and repeated names both fail at the current line. The resulting map lets each
    // reader below look up its attribute by name.
    out.clear();
    for (const auto& [name, value] : l.attrs) {
      if (!allowed.count(name)) return Fail("\"" + l.keyword + "\" has no attribute \"" + name + "\"");
      if (!out.emplace(name, value).second) return Fail("\"" + name + "\" is given twice");
    }
    return Status::Ok();
  }

  // Leaves v unchanged when the attribute is absent, so the caller presets the default. Base 0
  // accepts decimal, 0x hex and leading-zero octal. An empty value, trailing characters or
  // overflow all fail.
  Status Number(const std::map<std::string, std::string>& a, const std::string& name, uint64_t max, uint64_t& v) {
    auto it = a.find(name);
    if (it == a.end()) return Status::Ok();
    const std::string& t = it->second;
    char* end = nullptr;
    errno = 0;
    // A leading '-' selects the signed parse, because strtoull alone would accept a minus sign and
    // wrap the value.
    bool negative = !t.empty() && t[0] == '-';
    long long sv = negative ? std::strtoll(t.c_str(), &end, 0) : 0;
    unsigned long long uv = negative ? 0 : std::strtoull(t.c_str(), &end, 0);
    if (t.empty() || *end != '\0' || errno == ERANGE) return Fail("\"" + name + "\" must be a number, not \"" + t + "\"");
    if (negative) {
      // Signed fields take their two's-complement form.
      if (sv < -(long long)(max / 2) - 1) return Fail("\"" + name + "\" is out of range");
      // Masking keeps only the field's bits: -1 with max 0xFF gives 0xFF.
      v = uint64_t(sv) & max;
      return Status::Ok();
    }
    if (uv > max) return Fail("\"" + name + "\" is larger than " + std::to_string(max));
    v = uv;
    return Status::Ok();
  }

  // Derives the limit from the field's type: for uint16_t or int16_t it is 0xFFFF. The field's
  // current value is the default. A signed field gets its value back through the unsigned type, so
  // "-1" for an int16_t passes as 0xFFFF and is stored as -1.
  template <class T>
  Status Num(const std::map<std::string, std::string>& a, const std::string& name, T& field) {
    uint64_t v = uint64_t(field);
    using U = std::make_unsigned_t<T>;
    Status s = Number(a, name, uint64_t(U(~U(0))), v);
    if (s) field = T(U(v));
    return s;
  }

  // Only the exact words yes, 1, no and 0 are accepted. An absent attribute keeps v.
  Status Bool(const std::map<std::string, std::string>& a, const std::string& name, bool& v) {
    auto it = a.find(name);
    if (it == a.end()) return Status::Ok();
    if (it->second == "yes" || it->second == "1") v = true;
    else if (it->second == "no" || it->second == "0") v = false;
    else return Fail("\"" + name + "\" must be yes or no");
    return Status::Ok();
  }

  Status Text(const std::map<std::string, std::string>& a, const std::string& name, std::string& v) {
    auto it = a.find(name);
    if (it != a.end()) v = it->second;
    return Status::Ok();
  }

  // A path that does not start with '/' is joined to m_baseDir. A read failure is reported at the
  // current line with the file system's message.
  Status ReadFile(const std::map<std::string, std::string>& a, const std::string& name, std::string& v) {
    auto it = a.find(name);
    if (it == a.end()) return Status::Ok();
    std::string path = it->second;
    if (path.empty()) return Fail("\"" + name + "\" names no file");
    if (path[0] != '/') path = m_baseDir + "/" + path;
    // Reads at most 0xFFFFFFFF bytes.
    Status s = HostFileSystem().ReadFile(path, v, 0xFFFFFFFFu);
    if (!s) return Fail(s.Message());
    return Status::Ok();
  }

  // Returns null before the first component. Callers check for that before they use the result.
  CComponentInput* Current(const std::string& keyword) {
    if (m_out.components.empty()) return nullptr;
    (void)keyword;
    return &m_out.components.back();
  }

  // Each branch passes its allowed names to Take, then reads the attributes in a fixed order and
  // returns at the first failure. Values read before a failure may already be stored.
  Status Item(const CLine& l) {
    std::map<std::string, std::string> a;
    Status s;
    const std::string& k = l.keyword;
    if (k == "package") {
      if (!(s = Take(l, {"flags", "title", "picture", "background", "uninstaller-prefix", "compress-records", "level",
                         "volume-size"},
                     a))) {
        return s;
      }
      // flags is read into a local variable and assigned only when given, so an absent flags=
      // leaves m_out.flags as it was.
      if (a.count("flags")) {
        uint32_t f = 0;
        if (!(s = Num(a, "flags", f))) return s;
        m_out.flags = f;
      }
      // Starts from the current level, so an absent level= keeps it. 9 is the largest accepted
      // value.
      uint64_t level = uint64_t(m_out.level);
      if (!(s = Text(a, "title", m_out.title)) || !(s = ReadFile(a, "picture", m_out.picture)) ||
          !(s = ReadFile(a, "background", m_out.background)) ||
          !(s = ReadFile(a, "uninstaller-prefix", m_out.uninstallPrefix)) ||
          !(s = Bool(a, "compress-records", m_out.compressRecords)) || !(s = Number(a, "level", 9, level)) ||
          !(s = Num(a, "volume-size", m_out.volumeSize))) {
        return s;
      }
      m_out.level = int(level);
      return Status::Ok();
    }
    if (k == "title-style") {
      if (!(s = Take(l, {"shadow", "color", "height", "width", "escapement", "orientation", "weight", "italic",
                         "underline", "strike-out", "charset", "out-precision", "clip-precision", "quality",
                         "pitch-and-family", "face"},
                     a))) {
        return s;
      }
      CTitleStyle t;
      CLogFont& f = t.font;
      if (!(s = Num(a, "shadow", t.shadowColour)) || !(s = Num(a, "color", t.textColour)) ||
          !(s = Num(a, "height", f.height)) || !(s = Num(a, "width", f.width)) ||
          !(s = Num(a, "escapement", f.escapement)) || !(s = Num(a, "orientation", f.orientation)) ||
          !(s = Num(a, "weight", f.weight)) || !(s = Num(a, "italic", f.italic)) ||
          !(s = Num(a, "underline", f.underline)) || !(s = Num(a, "strike-out", f.strikeOut)) ||
          !(s = Num(a, "charset", f.charSet)) || !(s = Num(a, "out-precision", f.outPrecision)) ||
          !(s = Num(a, "clip-precision", f.clipPrecision)) || !(s = Num(a, "quality", f.quality)) ||
          !(s = Num(a, "pitch-and-family", f.pitchAndFamily)) || !(s = Text(a, "face", f.faceName))) {
        return s;
      }
      // t replaces m_out.titleStyle only after every attribute and this length check pass.
      // Attributes not given take the defaults of a fresh CTitleStyle, not the values of an
      // earlier title-style line.
      if (f.faceName.size() > 31) return Fail("the face name is longer than 31 characters");
      m_out.titleStyle = t;
      return Status::Ok();
    }
    if (k == "template") {
      if (!(s = Take(l, {"number", "file"}, a))) return s;
      uint64_t n = 0;
      // Both attributes are required. The number must be below kTemplateSlots, and a later line
      // with the same number replaces the bytes.
      if (!a.count("number") || !a.count("file")) return Fail("\"template\" needs number= and file=");
      if (!(s = Number(a, "number", kTemplateSlots - 1, n))) return s;
      std::string bytes;
      if (!(s = ReadFile(a, "file", bytes))) return s;
      m_out.templates[unsigned(n)] = std::move(bytes);
      return Status::Ok();
    }
    if (k == "single-page") {
      if (!(s = Take(l, {"page", "component"}, a))) return s;
      CSinglePage sp;
      // Each single-page line starts from a fresh CSinglePage and replaces the previous one.
      if (!(s = Num(a, "page", sp.startPage)) || !(s = Num(a, "component", sp.component))) return s;
      m_out.singlePage = sp;
      return Status::Ok();
    }
    if (k == "record") {
      if (!(s = Take(l, {"tag", "flags", "file", "text"}, a))) return s;
      if (!a.count("tag")) return Fail("\"record\" needs tag=");
      CRawRecord r;
      // text is read after file, so when both are given the text replaces the file's contents as
      // the payload.
      if (!(s = Num(a, "tag", r.tag)) || !(s = Num(a, "flags", r.flags)) || !(s = ReadFile(a, "file", r.payload)) ||
          !(s = Text(a, "text", r.payload))) {
        return s;
      }
      m_out.rawRecords.push_back(std::move(r));
      return Status::Ok();
    }
    if (k == "component") {
      if (!(s = Take(l, {"flags", "product", "title", "directory", "root", "key", "value", "ini-file", "ini-section",
                         "ini-key"},
                     a))) {
        return s;
      }
      CComponentInput ci;
      CComponent& c = ci.component;
      if (!(s = Num(a, "flags", c.flags)) || !(s = Text(a, "product", c.product)) || !(s = Text(a, "title", c.title)) ||
          !(s = Text(a, "directory", c.defaultDir)) || !(s = Num(a, "root", c.registryRoot)) ||
          !(s = Text(a, "key", c.registryKey)) || !(s = Text(a, "value", c.registryValue)) ||
          !(s = Text(a, "ini-file", c.iniFile)) || !(s = Text(a, "ini-section", c.iniSection)) ||
          !(s = Text(a, "ini-key", c.iniKey))) {
        return s;
      }
      // m_lines is pushed in the same step, keeping m_lines[i] matched to m_out.components[i].
      m_out.components.push_back(std::move(ci));
      m_lines.push_back({m_lineNo, {}, {}, {}});
      return Status::Ok();
    }
    // Everything below belongs to the component declared last.
    CComponentInput* comp = Current(k);
    // Any other keyword skips this check and falls through to the unknown-item error at the end.
    if (k == "string" || k == "file" || k == "ini" || k == "registry" || k == "patch") {
      if (!comp) return Fail("\"" + k + "\" comes before any \"component\"");
    }
    if (k == "string") {
      if (!(s = Take(l, {"table", "index", "text"}, a))) return s;
      uint64_t table = 0;
      if (!a.count("table")) return Fail("\"string\" needs table=");
      if (!(s = Number(a, "table", kStringTables - 1, table))) return s;
      // table must be below kStringTables.
      auto& t = comp->component.tables[table];
      // Without index= the string is appended. Example: a table holding 3 strings gets the new one
      // at index 3.
      uint64_t index = t.size();
      if (!(s = Number(a, "index", 0xFFFE, index))) return s;
      // Growing fills the gap with empty strings: index 5 in an empty table gives six slots, 0 to
      // 4 empty. An existing index is overwritten.
      if (t.size() <= index) t.resize(size_t(index) + 1);
      return Text(a, "text", t[size_t(index)]);
    }
    if (k == "file") {
      if (!(s = Take(l, {"source", "name", "destination", "kind", "icon", "offer", "shared", "special", "flags",
                         "uninstaller", "compare-version", "compare-language", "version", "language", "times",
                         "from-start-dir", "shortcut-folders", "shortcut-name", "shortcut-args", "desktop-name",
                         "desktop-args", "base-component", "base-entry", "operations", "literals", "length",
                         "checksum"},
                     a))) {
        return s;
      }
      CPackageFileInput fi;
      CFileEntry& f = fi.entry;
      // These booleans are OR-ed into the flags= value only after every attribute has parsed.
      bool uninstaller = false, compareVersion = false, compareLanguage = false, fromStart = false;
      if (!(s = Text(a, "name", f.name)) || !(s = Num(a, "destination", f.destination)) ||
          !(s = Num(a, "kind", f.kind)) || !(s = Num(a, "icon", f.icon)) || !(s = Num(a, "offer", f.offer)) ||
          !(s = Num(a, "shared", f.shared)) || !(s = Num(a, "special", f.special)) ||
          !(s = Num(a, "flags", f.flags)) || !(s = Bool(a, "uninstaller", uninstaller)) ||
          !(s = Bool(a, "compare-version", compareVersion)) || !(s = Bool(a, "compare-language", compareLanguage)) ||
          !(s = Bool(a, "from-start-dir", fromStart)) || !(s = Num(a, "language", f.language)) ||
          !(s = Text(a, "shortcut-folders", f.shortcutFolders)) || !(s = Text(a, "shortcut-name", f.shortcutName)) ||
          !(s = Text(a, "shortcut-args", f.shortcutArgs)) || !(s = Text(a, "desktop-name", f.desktopName)) ||
          !(s = Text(a, "desktop-args", f.desktopArgs)) || !(s = Num(a, "base-component", f.baseComponent)) ||
          !(s = Num(a, "base-entry", f.baseEntry)) || !(s = Num(a, "length", f.fileLength)) ||
          !(s = Num(a, "checksum", f.checksum)) || !(s = ReadFile(a, "operations", fi.operations)) ||
          !(s = ReadFile(a, "literals", fi.literals))) {
        return s;
      }
      if (uninstaller) f.flags |= kFileUninstaller;
      if (compareVersion) f.flags |= kFileCompareVersion;
      if (compareLanguage) f.flags |= kFileCompareLanguage;
      if (fromStart) f.flags |= kFileFromStartDir;
      // Naming operations or literals marks the entry as a difference entry, whatever flags= said.
      if (a.count("operations") || a.count("literals")) f.flags |= kFileDifference;
      if (a.count("version")) {
        unsigned v[4];
        char tail = 0;
        if (std::sscanf(a["version"].c_str(), "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4 ||
            v[0] > 0xFFFF || v[1] > 0xFFFF || v[2] > 0xFFFF || v[3] > 0xFFFF) {
          return Fail("\"version\" must be four numbers such as 1.2.3.4");
        }
        f.versionMs = (v[0] << 16) | v[1];
        f.versionLs = (v[2] << 16) | v[3];
        // A version with neither compare flag set turns on version comparison.
        if (!(f.flags & (kFileCompareVersion | kFileCompareLanguage))) f.flags |= kFileCompareVersion;
      }
      if (a.count("times")) {
        unsigned long long t[3];
        char tail = 0;
        // The same %c check rejects trailing text. Exactly three unsigned numbers separated by
        // commas are needed.
        if (std::sscanf(a["times"].c_str(), "%llu,%llu,%llu%c", &t[0], &t[1], &t[2], &tail) != 3) {
          return Fail("\"times\" must be three file times: creation,access,write");
        }
        f.creationTime = t[0];
        f.accessTime = t[1];
        f.writeTime = t[2];
        f.flags |= kFileTimes;
      }
      if (a.count("source")) {
        std::string bytes;
        if (!(s = ReadFile(a, "source", bytes))) return s;
        fi.contents = std::move(bytes);
      }
      // Only directory entries may have no name.
      if (f.name.empty() && f.kind != kKindDirectory) return Fail("\"file\" needs name=");
      // An entry that carries data needs source contents unless it is a difference entry.
      if (EntryHasData(f) && !(f.flags & kFileDifference) && !fi.contents) {
        return Fail("\"file\" " + f.name + " needs source= (or kind=2, kind=3 or from-start-dir=yes)");
      }
      comp->files.push_back(std::move(fi));
      // m_lines.back() belongs to the component comp points to, because both are pushed together.
      m_lines.back().files.push_back(m_lineNo);
      return Status::Ok();
    }
    if (k == "ini") {
      if (!(s = Take(l, {"file", "section", "key", "value", "only-new"}, a))) return s;
      CIniEntry e;
      bool onlyNew = false;
      if (!(s = Text(a, "file", e.file)) || !(s = Text(a, "section", e.section)) || !(s = Text(a, "key", e.key)) ||
          !(s = Text(a, "value", e.value)) || !(s = Bool(a, "only-new", onlyNew))) {
        return s;
      }
      // only-new becomes bit 0 of the flags. ListPackage prints that bit as "only when missing".
      e.flags = onlyNew ? 1 : 0;
      comp->component.iniEntries.push_back(std::move(e));
      m_lines.back().inis.push_back(m_lineNo);
      return Status::Ok();
    }
    if (k == "registry") {
      // Registry lines are not stored in m_lines, because CheckDestinations maps no place to them.
      if (!(s = Take(l, {"root", "key", "name", "value", "only-new"}, a))) return s;
      CRegEntry e;
      bool onlyNew = false;
      if (!(s = Num(a, "root", e.root)) || !(s = Text(a, "key", e.key)) || !(s = Text(a, "name", e.name)) ||
          !(s = Text(a, "value", e.value)) || !(s = Bool(a, "only-new", onlyNew))) {
        return s;
      }
      e.flags = onlyNew ? 1 : 0;
      comp->component.regEntries.push_back(std::move(e));
      return Status::Ok();
    }
    if (k == "patch") {
      if (!(s = Take(l, {"file", "offset", "replacement", "pattern"}, a))) return s;
      CPatchEntry e;
      // offset=search leaves e.offset at the value a fresh CPatchEntry holds. Any other offset
      // must be a number that fits the field.
      if (a.count("offset") && a["offset"] != "search" && !(s = Num(a, "offset", e.offset))) return s;
      if (!(s = Text(a, "file", e.file)) || !(s = Text(a, "replacement", e.replacement)) ||
          !(s = Text(a, "pattern", e.pattern))) {
        return s;
      }
      comp->component.patches.push_back(std::move(e));
      m_lines.back().patches.push_back(m_lineNo);
      return Status::Ok();
    }
    return Fail("unknown item \"" + k + "\"");
  }

  // The lines of a component's items, for messages about them.
  struct CItemLines {
    // component is the line of the component item. files, inis and patches hold one line per
    // entry, in the order added, so CheckDestinations can index them by place.entry.
    int component = 0;
    std::vector<int> files;
    std::vector<int> inis;
    std::vector<int> patches;
  };

  std::string m_fileName;
  std::string m_baseDir;
  CPackageInput& m_out;
  // One element per component, in the same order as m_out.components.
  std::vector<CItemLines> m_lines;
  // Number of the line being handled, counting blank and comment lines. It is 0 before the first
  // line.
  int m_lineNo = 0;
};

}  // namespace

Status ParseDescription(const std::string& text, const std::string& fileName, const std::string& baseDir,
                        CPackageInput& out) {
  // Clears out first so nothing from an earlier parse survives, even when parsing fails.
  out = CPackageInput();
  CParser parser(fileName, baseDir, out);
  return parser.Parse(text);
}

Status LoadDescription(const std::string& path, CPackageInput& out) {
  std::string text;
  // Refuses descriptions larger than 16 MiB (16 << 20 bytes).
  Status s = HostFileSystem().ReadFile(path, text, 16u << 20);
  if (!s) return s;
  size_t slash = path.rfind('/');
  // Examples: "a/b.txt" gives "a", "/b.txt" gives "/", and "b.txt" gives ".".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return ParseDescription(text, path, dir, out);
}
