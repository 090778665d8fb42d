/*
 * Reads and edits INI-style profiles held as raw bytes. Load resolves a file name to a Windows
 * path and reads the whole file into a Text; Parse splits those bytes into classified Lines and
 * groups them into Sections; each Get call walks that parse and takes the first matching section
 * and entry. Writes describe their change as Edit byte ranges over the loaded bytes, ApplyEdits
 * splices them in, and Store writes the result. Store skips the write when an existing file's
 * bytes are unchanged. Every call loads and parses afresh, and the views in Line and Section point
 * into the Text's bytes, so the Text must outlive any Parsed built from it.
 */
#include "platform/Profile.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <set>

#include "platform/CaseFold.h"
#include "platform/HostFile.h"
#include "platform/SpecialFolders.h"
#include "platform/WinPath.h"

// One profile as loaded: its resolved Windows path, its raw bytes, and whether the file was found.
// A missing file leaves bytes empty and exists false, which Store treats as a file to create
// rather than one to compare against.
struct CProfile::Text {
  std::string winPath;
  std::string bytes;
  bool exists = false;
};

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\v\f";

// Strips spaces, tabs, vertical tabs and form feeds from both ends; an empty or all-blank view
// gives an empty view. CR and LF are not stripped, because Parse has already cut lines at them.
std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

enum class LineKind { kBlank, kComment, kSection, kEntry };

// One line of a profile: its text is bytes [begin, end), its line end
// [end, next). name and value point into the file's bytes.
struct Line {
  // The range [begin, end) excludes the line end. next equals end only for a last line without a
  // line end, and writes test next == end to know they must add a line end before appending after
  // it.
  size_t begin = 0, end = 0, next = 0;
  LineKind kind = LineKind::kBlank;
  std::string_view name;   // section name or key
  std::string_view value;  // entries only
  // Tells "key=" (empty value, hasEquals true) apart from a bare "key" line. GetSection rebuilds
  // lines with or without '=' from it, and WriteString's no-change shortcut requires it.
  bool hasEquals = false;
};

// A section: the header line and the lines up to the next header.
struct Section {
  // Empty for a header such as "[ ]"; such a section is still found by an empty name but is left
  // out of GetSectionNames.
  std::string_view name;
  size_t header = 0;     // line index of the header
  size_t endLine = 0;    // index after the section's last line
  size_t lastEntry = 0;  // index of the last entry, or the header when there is none
};

struct Parsed {
  std::vector<Line> lines;
  std::vector<Section> sections;
  // Parse overwrites this with the file's first line end; it stays CR-LF for an empty file or one
  // with no line end at all.
  std::string_view eol = "\r\n";  // line end for new lines

  // The first section of a name; npos when there is none.
  size_t FindSection(std::string_view name) const {
    for (size_t i = 0; i < sections.size(); ++i)
      if (EqualsNoCase(sections[i].name, name)) return i;
    return std::string_view::npos;
  }
  // Calls fn for each entry of the first section of a name, in file order.
  template <class F>
  void ForEachEntry(std::string_view section, F fn) const {
    size_t sec = FindSection(section);
    if (sec == std::string_view::npos) return;
    for (size_t i = sections[sec].header + 1; i < sections[sec].endLine; ++i)
      if (lines[i].kind == LineKind::kEntry) fn(lines[i]);
  }
  // The first entry of key in a section; npos when there is none.
  size_t FindEntry(size_t section, std::string_view key) const {
    const Section& s = sections[section];
    for (size_t i = s.header + 1; i < s.endLine; ++i)
      if (lines[i].kind == LineKind::kEntry && EqualsNoCase(lines[i].name, key)) return i;
    return std::string_view::npos;
  }
};

// Decides the kind from the first non-blank character left after cutting at NUL: ';' makes a
// comment, '[' a section header, and anything else an entry. For example "  Key = a ; b " gives
// name "Key" and value "a ; b": split at the first '=', both sides trimmed, and the inline ';'
// stays in the value.
Line ClassifyLine(std::string_view text, size_t begin, size_t end) {
  Line line;
  line.begin = begin;
  line.end = end;
  std::string_view readable = text.substr(begin, end - begin);
  // A NUL ends the line for readers, as it ends a C string on Windows.
  readable = readable.substr(0, readable.find('\0'));
  std::string_view trimmed = Trim(readable);
  if (trimmed.empty()) return line;
  if (trimmed[0] == ';') {
    line.kind = LineKind::kComment;
  } else if (trimmed[0] == '[') {
    line.kind = LineKind::kSection;
    std::string_view inner = trimmed.substr(1);
    // The header name is whatever lies between '[' and the first ']', trimmed. With no ']' find
    // gives npos and substr takes the rest of the line, so "[abc" names section "abc".
    line.name = Trim(inner.substr(0, inner.find(']')));
  } else {
    line.kind = LineKind::kEntry;
    size_t eq = trimmed.find('=');
    line.hasEquals = eq != std::string_view::npos;
    // Without '=' the whole trimmed line becomes the key and value stays empty.
    line.name = line.hasEquals ? Trim(trimmed.substr(0, eq)) : trimmed;
    if (line.hasEquals) line.value = Trim(trimmed.substr(eq + 1));
  }
  return line;
}

Parsed Parse(std::string_view text) {
  Parsed p;
  // Starting past a leading UTF-8 byte-order mark keeps it out of the first line's text, yet it
  // stays in the bytes that writes copy back unchanged.
  size_t pos = text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
  bool eolSeen = false;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    Line line = ClassifyLine(text, pos, end);
    line.next = end;
    if (end < text.size()) {
      // CR-LF counts as one line end, and a lone CR or LF as one each. So "a\r\r\nb" yields the
      // line "a", then an empty line, then "b".
      bool crLf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
      line.next = end + (crLf ? 2 : 1);
    }
    // Only the first line end seen sets eol, so new lines match the file's first line even where
    // later lines use another style.
    if (!eolSeen && line.next > end) {
      p.eol = text.substr(end, line.next - end);
      eolSeen = true;
    }
    size_t index = p.lines.size();
    if (line.kind == LineKind::kSection) {
      // A new header closes the previous section at this index. Entries before the first header
      // are kept in lines but belong to no section, so no lookup ever reaches them.
      if (!p.sections.empty()) p.sections.back().endLine = index;
      // lastEntry starts at the header, so a key added to an entry-less section goes directly
      // after the header line.
      p.sections.push_back({line.name, index, index + 1, index});
    } else if (line.kind == LineKind::kEntry && !p.sections.empty()) {
      p.sections.back().lastEntry = index;
    }
    p.lines.push_back(line);
    pos = line.next;
  }
  // The last section runs to the end of the file.
  if (!p.sections.empty()) p.sections.back().endLine = p.lines.size();
  return p;
}

// One change of a file's bytes: [begin, end) is replaced by text.
struct Edit {
  size_t begin, end;
  std::string text;
};

// Applies edits given in file order and not overlapping.
std::string ApplyEdits(std::string_view bytes, const std::vector<Edit>& edits) {
  std::string out;
  out.reserve(bytes.size() + 256);
  size_t pos = 0;
  for (const Edit& e : edits) {
    // Copies the untouched bytes between the previous edit's end and this edit's begin. An edit
    // with begin == end inserts, and one with empty text deletes.
    out.append(bytes.substr(pos, e.begin - pos));
    out += e.text;
    pos = e.end;
  }
  out.append(bytes.substr(pos));
  return out;
}

// The explicit length 3 keeps the NUL in the character set; the literal alone would end at it.
bool HasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

// Refuses names and values that would not read back as written. ']' would end the header early,
// '=' would split the key, a leading ';' or '[' would turn the line into a comment or header, and
// a line break or NUL would cut the line. '=' inside a value is allowed, because reads split at
// the first '='.
Status CheckWrite(std::string_view section, std::string_view key, std::string_view value, const std::string& file) {
  auto refuse = [&](const std::string& why) {
    return Status::InvalidArgument("cannot write to " + file + ": " + why);
  };
  if (HasLineBreakOrNul(section) || section.find(']') != section.npos)
    return refuse("the section name \"" + std::string(section) + "\" holds a line break, NUL or ']'");
  if (key.empty()) return refuse("the key name is empty");
  if (HasLineBreakOrNul(key) || key.find('=') != key.npos || key[0] == ';' || key[0] == '[')
    return refuse("the key name \"" + std::string(key) +
                  "\" holds a line break, NUL or '=', or starts with ';' or '['");
  if (HasLineBreakOrNul(value)) return refuse("the value of \"" + std::string(key) + "\" holds a line break or NUL");
  return Status::Ok();
}

// The same failure with the Windows path in front, so that the user sees
// which profile could not be written rather than a host temporary file.
Status InContext(const Status& s, const std::string& what) {
  std::string msg = what + " (" + s.Message() + ")";
  // The four codes named here keep their kind; any other code becomes IOError, with the message
  // kept.
  switch (s.GetCode()) {
    case Status::Code::kNotFound: return Status::NotFound(msg);
    case Status::Code::kAccessDenied: return Status::AccessDenied(msg);
    case Status::Code::kDiskFull: return Status::DiskFull(msg);
    case Status::Code::kInvalidArgument: return Status::InvalidArgument(msg);
    default: return Status::IOError(msg);
  }
}

}  // namespace

CProfile::CProfile(CFileSystem& fs, std::string windowsDir) : m_fs(fs), m_windowsDir(std::move(windowsDir)) {}

CProfile::CProfile(CFileSystem& fs, const CPrefix& prefix) : m_fs(fs) {
  // When the prefix cannot give its Windows folder, the default folder for the prefix's user name
  // is used instead.
  if (!GetSpecialFolderPath(prefix, CSIDL_WINDOWS, m_windowsDir))
    m_windowsDir = DefaultSpecialFolderPath(CSIDL_WINDOWS, prefix.UserName());
}

Status CProfile::ResolvePath(std::string_view file, std::string& winPath) const {
  if (file.empty()) return Status::InvalidArgument("no profile file name given");
  // A name with no backslash, slash or colon is bare and is joined to the Windows folder. Anything
  // else must parse as a full Windows path and is rewritten in FormatWinPath's form.
  if (file.find_first_of("\\/:") == std::string_view::npos) {
    winPath = JoinWinPath(m_windowsDir, file);
    return Status::Ok();
  }
  WinPath parsed;
  Status s = ParseWinPath(file, parsed);
  if (!s)
    return Status::InvalidArgument("the profile file name \"" + std::string(file) +
                                   "\" is neither a bare name nor a full Windows path");
  winPath = FormatWinPath(parsed);
  return Status::Ok();
}

Status CProfile::Load(std::string_view file, Text& text) const {
  // Resetting first means a failure never leaves bytes or a path from an earlier load in text.
  text = Text();
  Status s = ResolvePath(file, text.winPath);
  if (!s) return s;
  std::unique_ptr<CReadableFile> in;
  s = m_fs.OpenForRead(text.winPath, in);
  // A missing file is not an error: the status is Ok with exists false, so reads give their
  // defaults and writes create the file.
  if (s.IsNotFound()) return Status::Ok();
  if (!s) return s;
  auto tooLarge = [&](uint64_t size) {
    // A size of 0 means the limit was passed while reading, so no exact size is known for the
    // message.
    std::string bytes = size ? std::to_string(size) : "more than " + std::to_string(kMaxProfileBytes);
    return Status::InvalidArgument(text.winPath + ": the profile is too large (" + bytes + " bytes; at most " +
                                   std::to_string(kMaxProfileBytes >> 20) + " MiB are read)");
  };
  // Checked before reading, so a file that reports a large size is refused without being read.
  if (in->Size() > kMaxProfileBytes) return tooLarge(in->Size());
  // The size is only a hint: the file may grow while it is read, or be a
  // device that reports none.
  text.bytes.reserve(size_t(in->Size()));
  char buf[65536];
  for (;;) {
    size_t got = 0;
    s = in->Read(buf, sizeof buf, got);
    if (!s) return s;
    if (got == 0) break;
    // Counts bytes actually read, so a file that grows or reports no size still stops at
    // kMaxProfileBytes.
    if (text.bytes.size() + got > kMaxProfileBytes) return tooLarge(0);
    text.bytes.append(buf, got);
  }
  // A UTF-16 byte-order mark refuses the file after reading. exists stays false, but every caller
  // returns on the failing status first.
  if (text.bytes.size() >= 2 && ((text.bytes[0] == '\xFF' && text.bytes[1] == '\xFE') ||
                                 (text.bytes[0] == '\xFE' && text.bytes[1] == '\xFF')))
    return Status::NotSupported(text.winPath + " is a UTF-16 profile, which cannot be read or changed");
  text.exists = true;
  return Status::Ok();
}

Status CProfile::Store(const Text& text, const std::string& contents) const {
  // The unchanged-bytes shortcut applies only to a file that existed; a new file is written even
  // when its contents would match the empty loaded bytes.
  if (text.exists && contents == text.bytes) return Status::Ok();
  if (contents.size() > kMaxProfileBytes)
    return Status::InvalidArgument("cannot write to " + text.winPath + ": the profile would grow beyond " +
                                   std::to_string(kMaxProfileBytes >> 20) + " MiB");
  std::string host;
  Status s = m_fs.ToHostPath(text.winPath, host);
  if (!s) return s;
  if (text.exists) {
    // A read-only attribute refuses the write before any temporary file is made.
    // INVALID_FILE_ATTRIBUTES, meaning the attributes are unknown, lets the write go ahead.
    uint32_t attributes = m_fs.GetFileAttributes(text.winPath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      return Status::AccessDenied("cannot write to " + text.winPath + ": the file is read-only");
    // Replace the file a symbolic link points to, not the link.
    if (char* real = ::realpath(host.c_str(), nullptr)) {
      host = real;
      ::free(real);
    }
  } else {
    // For a new file the host folder must already exist. A file directly under the host root gives
    // an empty folder string, which is checked as "/".
    std::string hostDir = host.substr(0, host.rfind('/'));
    struct stat st;
    if (::stat(hostDir.empty() ? "/" : hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Status::NotFound("cannot create " + text.winPath + ": the folder " +
                              std::string(WinDirName(text.winPath)) + " does not exist");
  }
  s = WriteHostFileAtomic(host, contents);
  // Failures from the atomic write are reworded to name the Windows path, keeping their kind.
  if (!s) return InContext(s, "cannot write " + text.winPath);
  return Status::Ok();
}

Status CProfile::GetString(std::string_view section, std::string_view key, std::string_view def, std::string& value,
                           std::string_view file) const {
  // Only trailing blanks are cut from def; leading ones stay, so "  x  " gives "  x". value holds
  // this default before loading, so every early return, including a read error, leaves it there.
  size_t defEnd = def.find_last_not_of(kBlanks);
  value = defEnd == std::string_view::npos ? std::string() : std::string(def.substr(0, defEnd + 1));
  Text text;
  Status s = Load(file, text);
  if (!s || !text.exists) return s;
  key = Trim(key);
  bool found = false;
  // Only the first matching entry of the first matching section is taken; found stops later
  // duplicates from overwriting it.
  Parse(text.bytes).ForEachEntry(Trim(section), [&](const Line& line) {
    if (found || !EqualsNoCase(line.name, key)) return;
    value = std::string(line.value);
    found = true;
  });
  return Status::Ok();
}

Status CProfile::GetInt(std::string_view section, std::string_view key, int def, int& value,
                        std::string_view file) const {
  value = def;
  std::string text;
  // Reading with an empty default makes a missing key and an empty value look alike, and both keep
  // def.
  Status s = GetString(section, key, "", text, file);
  if (!s || text.empty()) return s;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    ++i;
  }
  long long n = 0;
  // Takes only leading digits after one optional sign; GetString has already trimmed blanks. n is
  // capped at INT_MAX + 1 so that negation still reaches INT_MIN and long input cannot overflow.
  // "99999999999" gives INT_MAX, "-99999999999" gives INT_MIN, and "x" or "-" alone gives 0.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
    if (n > 1LL + INT_MAX) n = 1LL + INT_MAX;
  }
  if (negative) n = -n;
  value = int(n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : n);
  return Status::Ok();
}

Status CProfile::GetSection(std::string_view section, std::vector<std::string>& lines, std::string_view file) const {
  lines.clear();
  Text text;
  Status s = Load(file, text);
  if (!s || !text.exists) return s;
  // Keeps file order and duplicates, and rebuilds each line from its trimmed parts, so " a = b "
  // comes back as "a=b".
  Parse(text.bytes).ForEachEntry(Trim(section), [&](const Line& line) {
    std::string entry(line.name);
    if (line.hasEquals) (entry += '=') += line.value;
    lines.push_back(std::move(entry));
  });
  return Status::Ok();
}

Status CProfile::GetSectionNames(std::vector<std::string>& names, std::string_view file) const {
  names.clear();
  Text text;
  Status s = Load(file, text);
  if (!s || !text.exists) return s;
  Parsed p = Parse(text.bytes);
  // The case-insensitive set keeps the first spelling of each name. Its views point into
  // text.bytes, which lives until the call returns.
  std::set<std::string_view, LessNoCase> seen;
  for (const Section& sec : p.sections)
    if (!sec.name.empty() && seen.insert(sec.name).second) names.emplace_back(sec.name);
  return Status::Ok();
}

Status CProfile::GetKeyNames(std::string_view section, std::vector<std::string>& keys, std::string_view file) const {
  keys.clear();
  Text text;
  Status s = Load(file, text);
  if (!s || !text.exists) return s;
  std::set<std::string_view, LessNoCase> seen;
  Parse(text.bytes).ForEachEntry(Trim(section), [&](const Line& line) {
    if (!line.name.empty() && seen.insert(line.name).second) keys.emplace_back(line.name);
  });
  return Status::Ok();
}

Status CProfile::WriteString(std::string_view section, std::string_view key, std::string_view value,
                             std::string_view file) const {
  // Trimming before the checks means blanks around the section or key are never written and never
  // make a name look invalid.
  section = Trim(section);
  key = Trim(key);
  Text text;
  Status s = Load(file, text);
  if (!s) return s;
  s = CheckWrite(section, key, value, text.winPath);
  if (!s) return s;
  // Exactly one Edit is built, of three kinds: appending a new section, rewriting an existing
  // entry's value, or inserting a new entry after the section's last entry.
  Parsed p = Parse(text.bytes);
  std::string entryText = std::string(key) + "=" + std::string(value);
  Edit edit;
  size_t sec = p.FindSection(section);
  if (sec == std::string_view::npos) {
    // A new section goes at the end, separated from what is there by a blank line.
    edit.begin = edit.end = text.bytes.size();
    // If the last line has no line end, one is added so the header starts on its own line. A
    // non-blank last line gets a second one, leaving an empty line between. A new file gets only
    // "[S]", the entry and CR-LF line ends.
    if (!p.lines.empty()) {
      const Line& last = p.lines.back();
      if (last.next == last.end) edit.text += p.eol;
      if (last.kind != LineKind::kBlank) edit.text += p.eol;
    }
    edit.text += "[" + std::string(section) + "]" + std::string(p.eol) + entryText + std::string(p.eol);
  } else if (size_t entry = p.FindEntry(sec, key); entry != std::string_view::npos) {
    const Line& line = p.lines[entry];
    if (line.hasEquals && line.value == Trim(value)) return Status::Ok();  // reads would not change
    // Keep the key as the file spells and indents it.
    size_t keyEnd = size_t(line.name.data() - text.bytes.data()) + line.name.size();
    edit.begin = keyEnd;
    edit.end = line.end;
    edit.text = "=" + std::string(value);
  } else {
    // Inserts at the start of the line after the last entry, or after the header when there is
    // none, so comments and blanks that follow it stay below the new entry.
    const Line& anchor = p.lines[p.sections[sec].lastEntry];
    edit.begin = edit.end = anchor.next;
    if (anchor.next == anchor.end) edit.text += p.eol;
    edit.text += entryText + std::string(p.eol);
  }
  return Store(text, ApplyEdits(text.bytes, {edit}));
}

// Deletes every matching line together with its line end, so no blank line is left where a key
// was. A missing file returns Ok and is not created.
Status CProfile::DeleteKey(std::string_view section, std::string_view key, std::string_view file) const {
  Text text;
  Status s = Load(file, text);
  if (!s || !text.exists) return s;
  key = Trim(key);
  std::vector<Edit> edits;
  Parse(text.bytes).ForEachEntry(Trim(section), [&](const Line& line) {
    if (EqualsNoCase(line.name, key)) edits.push_back({line.begin, line.next, ""});
  });
  if (edits.empty()) return Status::Ok();
  return Store(text, ApplyEdits(text.bytes, edits));
}

// Each section of the name is cut from its header through its last entry and the blank lines
// directly after it. Comments between entries go with the section; comments after the last entry
// and the next header stay. For an entry-less section only the header and the blanks after it are
// cut.
Status CProfile::DeleteSection(std::string_view section, std::string_view file) const {
  Text text;
  Status s = Load(file, text);
  if (!s || !text.exists) return s;
  Parsed p = Parse(text.bytes);
  section = Trim(section);
  std::vector<Edit> edits;
  for (const Section& sec : p.sections) {
    if (!EqualsNoCase(sec.name, section)) continue;
    size_t last = sec.lastEntry;
    while (last + 1 < sec.endLine && p.lines[last + 1].kind == LineKind::kBlank) ++last;
    edits.push_back({p.lines[sec.header].begin, p.lines[last].next, ""});
  }
  if (edits.empty()) return Status::Ok();
  return Store(text, ApplyEdits(text.bytes, edits));
}
