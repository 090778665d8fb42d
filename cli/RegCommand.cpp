// sentrack-cli reg: the registry of a prefix from a terminal, in the words of
// Windows' reg command, without starting Wine.
//
// Output of "query": the key's full name on a line of its own, then one line
// per value, "    NAME    TYPE    DATA" (four spaces before and between the
// fields; the default value is named "(Default)"), then a blank line and the
// full names of the subkeys. Data: text as it is, with control characters
// written as \n, \r, \t, \0 or \xNN; REG_MULTI_SZ strings joined by "\0";
// REG_DWORD and REG_QWORD as 0x and hexadecimal digits; everything else as
// hexadecimal digits without separators.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "platform/CaseFold.h"
#include "platform/Hive.h"
#include "platform/HostFileSystem.h"
#include "platform/Registry.h"

namespace {

// Usage errors name the operation as "reg query", "reg add" and so on; the status is whatever
// UsageError returns.
int Usage(const char* operation, const std::string& problem) {
  return UsageError(std::string("reg ") + operation, problem);
}

// Every runtime failure of the reg command prints the status message and exits with 1.
int Fail(const Status& s) {
  std::fprintf(stderr, "sentrack-cli reg: %s\n", s.Message().c_str());
  return 1;
}

// The switches of a reg command line ("/v NAME", "-ve", ...), any letter case.
struct Switches {
  // A true haveName with an empty name means the default value, as /ve leaves it.
  bool haveName = false;  // /v or /ve
  std::string name;
  bool allValues = false;  // /va
  bool recurse = false;    // /s in query
  // Parsed for every operation; only Add reads it, to overwrite an existing value.
  bool force = false;
  bool haveType = false;
  std::string type;
  bool haveData = false;
  std::string data;
  bool haveSeparator = false;
  // The two characters backslash and zero, the same text that query output puts between
  // REG_MULTI_SZ strings, so that "a\0b" splits into "a" and "b".
  std::string separator = "\\0";
};

// "/V", "-v" and "/v" all match "v"; "--v" does not, because the rest "-v" is compared whole.
bool IsSwitch(const std::string& arg, const char* word) {
  return arg.size() > 1 && (arg[0] == '/' || arg[0] == '-') && EqualsNoCase(std::string_view(arg).substr(1), word);
}

// Returns an empty string on success, or the message of the first problem. add selects which
// switches are valid: /t, /d and /s SEP only for add, /va only otherwise; a switch of the other
// operation falls through to the unknown-argument message.
std::string ParseSwitches(const std::vector<std::string>& args, size_t from, bool add, Switches& sw) {
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next word as the switch's operand whatever it looks like, so "/v /f" names a value
    // "/f"; false only when no word follows.
    auto next = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    if (IsSwitch(a, "v")) {
      // A second /v, a /v after /ve, and a /v with nothing after it all give this one message.
      if (sw.haveName || !next(sw.name)) return CliString(kCliRegNameTwice);
      sw.haveName = true;
    } else if (IsSwitch(a, "ve")) {
      if (sw.haveName) return CliString(kCliRegNameExcludesDefault);
      sw.haveName = true;
      sw.name.clear();
    } else if (IsSwitch(a, "va") && !add) {
      sw.allValues = true;
    } else if (IsSwitch(a, "f")) {
      sw.force = true;
    } else if (IsSwitch(a, "t") && add) {
      if (!next(sw.type)) return CliString(kCliRegNeedsType);
      sw.haveType = true;
    } else if (IsSwitch(a, "d") && add) {
      if (!next(sw.data)) return CliString(kCliRegNeedsData);
      sw.haveData = true;
    } else if (IsSwitch(a, "s")) {
      // /s is the separator for add and recursion for query and delete.
      if (add) {
        if (!next(sw.separator) || sw.separator.empty()) return CliString(kCliRegNeedsSeparator);
        sw.haveSeparator = true;
      } else {
        sw.recurse = true;
      }
    } else {
      // A word beginning with '-' is reported as an unknown option, anything else (including "/x")
      // as an unexpected argument.
      return CliString(a.size() > 1 && a[0] == '-' ? kCliUnknownOption : kCliUnexpectedArgument, {Printable(a)});
    }
  }
  // Checked after the loop, so the conflict is caught whichever order /va and /v come in.
  if (sw.allValues && sw.haveName) return CliString(kCliRegAllExcludesName);
  return std::string();
}

// Two uppercase digits per byte, no separators: the bytes 0x0A 0xFF give "0AFF".
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string FormatData(const CRegValue& v) {
  char buf[32];
  uint32_t dw;
  // Strings are joined by the two-character text \0, with no separator before the first one.
  if (v.IsText() && v.type == REG_MULTI_SZ) {
    std::string out;
    for (const std::string& s : v.Strings()) out += (out.empty() ? "" : "\\0") + Printable(s);
    return out;
  }
  if (v.IsText()) return Printable(v.data);
  // Whatever GetDword accepts is printed as lowercase hexadecimal without leading zeros, e.g. 255
  // as 0xff.
  if (v.GetDword(dw)) {
    std::snprintf(buf, sizeof buf, "0x%" PRIx32, dw);
    return buf;
  }
  // The eight bytes are read least significant first: 01 00 00 00 00 00 00 00 gives 0x1. A
  // REG_QWORD of any other length falls through to plain hex digits.
  if (v.type == REG_QWORD && v.data.size() == 8) {
    uint64_t q = 0;
    for (int i = 7; i >= 0; --i) q = (q << 8) | uint8_t(v.data[size_t(i)]);
    std::snprintf(buf, sizeof buf, "0x%" PRIx64, q);
    return buf;
  }
  return Hex(v.data);
}

void PrintValue(const std::string& name, const CRegValue& v) {
  std::printf("    %s    %s    %s\n", name.empty() ? CliString(kCliRegDefaultName).c_str() : Printable(name).c_str(),
              RegTypeName(v.type).c_str(), FormatData(v).c_str());
}

// Prints the key's full name, its values, a blank line, then its subkeys. With recurse each subkey
// is printed as a complete block of its own, depth first; without, only its full name. The first
// failure stops the walk and is returned, leaving what was already printed on stdout.
Status PrintKey(CRegistry& reg, const CRegKey& key, bool recurse) {
  std::printf("%s\n", key.FullName().c_str());
  std::string name;
  CRegValue value;
  // Enumerates by index until IsNotFound marks the end; any other failure is returned.
  for (uint32_t i = 0;; ++i) {
    Status s = reg.EnumValue(key, i, name, value);
    if (s.IsNotFound()) break;
    if (!s) return s;
    PrintValue(name, value);
  }
  std::printf("\n");
  std::vector<std::string> subkeys;
  for (uint32_t i = 0;; ++i) {
    Status s = reg.EnumKey(key, i, name);
    if (s.IsNotFound()) break;
    if (!s) return s;
    subkeys.push_back(name);
  }
  for (const std::string& sub : subkeys) {
    if (!recurse) {
      std::printf("%s\\%s\n", key.FullName().c_str(), sub.c_str());
      continue;
    }
    CRegKey child;
    Status s = reg.OpenKey(key, sub, child);
    if (!s) return s;
    s = PrintKey(reg, child, true);
    if (!s) return s;
  }
  return Status::Ok();
}

// Accepts decimal or, with a 0x/0X prefix, hexadecimal in either letter case; signs, spaces and an
// empty text fail. "0x" alone is read as decimal and fails at the 'x'.
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& out) {
  if (text.empty()) return false;
  const char* p = text.c_str();
  int base = 10;
  if (text.size() > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  uint64_t v = 0;
  for (; *p; ++p) {
    int d = (*p >= '0' && *p <= '9') ? *p - '0'
            : (base == 16 && *p >= 'a' && *p <= 'f') ? *p - 'a' + 10
            : (base == 16 && *p >= 'A' && *p <= 'F') ? *p - 'A' + 10
                                                     : -1;
    // Rejects before multiplying whenever v*base+d would exceed limit, so nothing wraps: with
    // limit 0xFFFFFFFF, "4294967296" fails at its last digit because 429496729 > (4294967295-6)/10
    // = 429496728.
    if (d < 0 || v > (limit - uint64_t(d)) / uint64_t(base)) return false;
    v = v * uint64_t(base) + uint64_t(d);
  }
  out = v;
  return true;
}

// Turns /t and /d into a value; without /t the type is REG_SZ, and without /d the data is empty
// text, an empty list, or the number 0.
Status BuildValue(const Switches& sw, CRegValue& value) {
  uint32_t type = REG_SZ;
  if (sw.haveType && !ParseRegType(sw.type, type)) return Status::InvalidArgument(CliString(kCliRegUnknownType, {Printable(sw.type)}));
  const std::string& d = sw.data;
  uint64_t n = 0;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      value = CRegValue::String(d, type);
      return Status::Ok();
    case REG_MULTI_SZ: {
      std::vector<std::string> strings;
      size_t start = 0;
      // Empty data gives a REG_MULTI_SZ with no strings. Otherwise every piece between separators
      // is kept, so "a\0\0b" or a trailing "a\0" produces an empty piece and is refused below.
      while (!d.empty()) {
        size_t cut = d.find(sw.separator, start);
        strings.push_back(d.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos) break;
        start = cut + sw.separator.size();
      }
      for (const std::string& s : strings)
        if (s.empty()) return Status::InvalidArgument(CliString(kCliRegEmptyString));
      value = CRegValue::MultiString(strings);
      return Status::Ok();
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
      if (sw.haveData && !ParseNumber(d, 0xFFFFFFFFu, n))
        return Status::InvalidArgument(CliString(kCliRegNoNumber, {Printable(d), RegTypeName(type)}));
      value = CRegValue::Dword(uint32_t(n));
      // Builds the little-endian DWORD first and then reverses its four bytes, so 0x12345678 is
      // stored as 12 34 56 78.
      if (type == REG_DWORD_BIG_ENDIAN) {
        value.type = type;
        std::swap(value.data[0], value.data[3]);
        std::swap(value.data[1], value.data[2]);
      }
      return Status::Ok();
    case REG_QWORD:
      if (sw.haveData && !ParseNumber(d, UINT64_MAX, n))
        return Status::InvalidArgument(CliString(kCliRegNoNumber, {Printable(d), "REG_QWORD"}));
      value = CRegValue::Qword(n);
      return Status::Ok();
    default: {
      // Every other type, REG_BINARY included, takes /d as hex pairs kept under the type given;
      // "0aFF" becomes the bytes 0x0A 0xFF, and an odd digit count is refused here.
      if (d.size() % 2 != 0) return Status::InvalidArgument(CliString(kCliRegOddDigits));
      std::string bytes;
      for (size_t i = 0; i < d.size(); i += 2) {
        uint64_t b = 0;
        // Each pair is parsed as "0x" plus its two digits, with a limit of 0xFF.
        if (!ParseNumber("0x" + d.substr(i, 2), 0xFF, b) || d[i] == '-' || d[i + 1] == '-')
          return Status::InvalidArgument(CliString(kCliRegNotHex, {Printable(d)}));
        bytes += char(b);
      }
      value = CRegValue::Binary(bytes, type);
      return Status::Ok();
    }
  }
}

// Reports damaged hives on stderr; true when there were any.
bool ReportProblems(const CRegistry& reg) {
  // Prints every problem the registry collected while reading its hives; the result lets callers
  // turn an otherwise successful run into a failure.
  std::vector<Status> problems = reg.Problems();
  for (const Status& p : problems) std::fprintf(stderr, "sentrack-cli reg: %s\n", p.Message().c_str());
  return !problems.empty();
}

// Splits KEY into its parent and last name, for deleting.
void SplitLast(const std::string& path, std::string& parent, std::string& name) {
  // "Software\\A\\B" gives parent "Software\\A" and name "B"; a path without a backslash gives an
  // empty parent, the root itself.
  size_t cut = path.rfind('\\');
  parent = cut == std::string::npos ? std::string() : path.substr(0, cut);
  name = cut == std::string::npos ? path : path.substr(cut + 1);
}

// A failed query of a hive that could not be read is said with the hive's
// problem, which is most likely the cause.
int FailQuery(const CRegistry& reg, const Status& s) {
  Fail(s);
  ReportProblems(reg);
  return 1;
}

int Query(CRegistry& reg, RegRoot root, const std::string& path, const Switches& sw) {
  CRegKey key;
  Status s = reg.OpenKey(root, path, key);
  if (!s) return FailQuery(reg, s);
  // /v or /ve prints only that value under the key's full name; otherwise the whole key, recursing
  // with /s.
  if (sw.haveName) {
    CRegValue value;
    s = reg.QueryValue(key, sw.name, value);
    if (!s) return FailQuery(reg, s);
    // Shown with the name as stored, not as typed.
    std::string stored = sw.name, name;
    CRegValue ignored;
    for (uint32_t i = 0; reg.EnumValue(key, i, name, ignored); ++i)
      if (EqualsNoCase(name, sw.name)) stored = name;
    std::printf("%s\n", key.FullName().c_str());
    PrintValue(stored, value);
  } else {
    s = PrintKey(reg, key, sw.recurse);
    if (!s) return FailQuery(reg, s);
  }
  // A query that succeeded still exits with 1 when any hive reported a problem.
  return ReportProblems(reg) ? 1 : 0;
}

int Add(CRegistry& reg, RegRoot root, const std::string& path, const Switches& sw) {
  CRegValue value;
  Status s;
  // The value is built before the key is created, so bad /t or /d input fails without leaving a
  // new key behind.
  if (sw.haveName || sw.haveType || sw.haveData) {
    s = BuildValue(sw, value);
    if (!s) return Fail(s);
  }
  CRegKey key;
  s = reg.CreateKey(root, path, key);
  if (!s) return Fail(s);
  // With none of /v, /t or /d only the key is created. /d or /t without /v writes the default
  // value, since the name is then empty.
  if (sw.haveName || sw.haveData || sw.haveType) {
    CRegValue old;
    // An existing value is refused unless /f is given; a failed query counts as no value.
    if (!sw.force && reg.QueryValue(key, sw.name, old))
      return Fail(Status::AlreadyExists(CliString(
          kCliRegValueExists,
          {sw.name.empty() ? CliString(kCliRegDefaultName) : Printable(sw.name), Printable(key.FullName())})));
    s = reg.SetValue(key, sw.name, value);
    if (!s) return Fail(s);
  }
  // Flush runs only after every change succeeded; any earlier failure returns without it.
  s = reg.Flush();
  if (!s) return Fail(s);
  std::printf("%s\n", CliString(kCliRegDone).c_str());
  return 0;
}

int Delete(CRegistry& reg, RegRoot root, const std::string& path, const Switches& sw) {
  CRegKey key;
  Status s;
  if (sw.haveName || sw.allValues) {
    s = reg.OpenKey(root, path, key);
    if (!s) return Fail(s);
    if (sw.haveName) {
      s = reg.DeleteValue(key, sw.name);
    } else {
      // For /va the value at index 0 is enumerated and deleted again and again, until enumeration
      // finds none or a deletion fails.
      std::string name;
      CRegValue value;
      while (s && reg.EnumValue(key, 0, name, value)) s = reg.DeleteValue(key, name);
    }
  } else {
    // Without /v or /va the key with its whole subtree is deleted through its parent; a bare root
    // such as HKCU has no parent and is refused.
    if (path.empty()) return Fail(Status::AccessDenied(CliString(kCliRegRootNotDeletable, {RegRootName(root)})));
    std::string parentPath, name;
    SplitLast(path, parentPath, name);
    s = reg.OpenKey(root, parentPath, key);
    if (s) s = reg.DeleteTree(key, name);
  }
  if (!s) return Fail(s);
  s = reg.Flush();
  if (!s) return Fail(s);
  std::printf("%s\n", CliString(kCliRegDone).c_str());
  return 0;
}

// Loads a hive file and compares its two serializations, Serialize() and Serialize(true). With OUT
// the second is written there before the comparison, whether or not they match. Equal texts print
// the key and value counts and return 0; otherwise the first differing line of each is printed and
// the status is 1.
int CopyHive(const std::string& file, const std::string& out) {
  if (file.empty()) return Usage("copy-hive", CliString(kCliMissingArgument, {"FILE"}));
  CHive hive;
  Status s = hive.Load(file);
  if (!s) return Fail(s);
  std::string original = hive.Serialize();
  std::string rewritten = hive.Serialize(true);
  if (!out.empty()) {
    s = HostFileSystem().ReplaceFile(out, rewritten);
    if (!s) return Fail(s);
  }
  size_t keys = 0, values = 0;
  // Depth-first walk with an explicit stack; every key, the root included, is counted, and the
  // root is subtracted when the count is printed.
  std::vector<CHive::Key*> todo{hive.Root()};
  while (!todo.empty()) {
    CHive::Key* k = todo.back();
    todo.pop_back();
    ++keys;
    values += hive.ValueCount(k);
    for (size_t i = 0; i < hive.SubkeyCount(k); ++i) todo.push_back(hive.Subkey(k, i));
  }
  if (rewritten == original) {
    std::printf("%s\n", CliString(kCliRegHiveSame, {file, static_cast<long long>(keys - 1),
                                                     static_cast<long long>(values)}).c_str());
    return 0;
  }
  // at ends at the first differing byte, or at the shorter text's length when one text is a prefix
  // of the other.
  size_t at = 0;
  while (at < original.size() && at < rewritten.size() && original[at] == rewritten[at]) ++at;
  // One more than the newlines before the difference: a difference in the third line has two
  // newlines before it, giving 3.
  size_t line = 1 + size_t(std::count(original.begin(), original.begin() + long(at), '\n'));
  auto lineAt = [&](const std::string& text) {
    // Searching from at-1 keeps a differing '\n' at position at from being taken as the line's
    // start; with at 0 the line starts at 0.
    size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
    start = (start == std::string::npos || at == 0) ? 0 : start + 1;
    size_t end = text.find('\n', at);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  };
  std::fprintf(stderr, "sentrack-cli reg: %s\n",
               CliString(kCliRegHiveDiffers, {file, static_cast<long long>(line), Printable(lineAt(original)),
                                              Printable(lineAt(rewritten))})
                   .c_str());
  return 1;
}

enum class RegOperation { kQuery, kAdd, kDelete };

// query, add and delete: KEY, then the switches in the reg command's form,
// which the parser leaves to the command.
int RunKeyOperation(const CliOptions& options, RegOperation op, const CLI::App& command, const std::string& keyText) {
  // Names the operation for usage messages only.
  const char* name = op == RegOperation::kQuery ? "query" : op == RegOperation::kAdd ? "add" : "delete";
  if (keyText.empty()) return Usage(name, CliString(kCliMissingArgument, {"KEY"}));
  Switches sw;
  // The switches come from the words the parser left over beside KEY, read from index 0.
  std::string problem = ParseSwitches(CommandWords(command), 0, op == RegOperation::kAdd, sw);
  if (!problem.empty()) return Usage(name, problem);
  RegRoot root;
  std::string path;
  // The key is parsed before the machine is opened, so a malformed KEY fails without touching the
  // prefix.
  Status s = ParseRegKeyPath(keyText, root, path);
  if (!s) return Fail(s);
  CPrefix prefix;
  if (!OpenMachine(options, prefix)) return 1;
  CRegistry reg;
  s = CRegistry::Open(prefix, reg);
  if (!s) return Fail(s);
  // Query reads without the lock that add and delete take.
  if (op == RegOperation::kQuery) return Query(reg, root, path, sw);
  // Read, change and write as one step, so that another program's change
  // made at the same time is neither lost nor loses this one.
  s = reg.Lock();
  if (!s) return Fail(s);
  if (op == RegOperation::kAdd) return Add(reg, root, path, sw);
  return Delete(reg, root, path, sw);
}

}  // namespace

void AddRegCommand(CCliProgram& program) {
  CLI::App* reg = program.AddCommand(program.Top(), "reg", kCliRegBrief, kCliRegSynopsis, kCliRegDescription);
  const struct {
    const char* name;
    RegOperation op;
    CliText brief, synopsis, description;
  } operations[] = {
      {"query", RegOperation::kQuery, kCliRegQueryBrief, kCliRegQuerySynopsis, kCliRegQueryDescription},
      {"add", RegOperation::kAdd, kCliRegAddBrief, kCliRegAddSynopsis, kCliRegAddDescription},
      {"delete", RegOperation::kDelete, kCliRegDeleteBrief, kCliRegDeleteSynopsis, kCliRegDeleteDescription},
  };
  for (const auto& o : operations) {
    auto key = std::make_shared<std::string>();
    CLI::App* command = program.AddCommand(*reg, o.name, o.brief, o.synopsis, o.description);
    // The runner is set after AddCommand because it needs the command itself to read its leftover
    // words; each operation gets its own shared KEY string, kept alive by the lambda.
    program.SetRunner(*command, [&program, op = o.op, key, command] {
      return RunKeyOperation(program.Options(), op, *command, *key);
    });
    // As Windows' reg command: "REG QUERY" works as well.
    command->ignore_case();
    command->add_option("KEY", *key, CliString(kCliRegKeyArgument));
  }
  // first holds FILE and second OUT; shared so that the runner and the options refer to the same
  // strings.
  auto files = std::make_shared<std::pair<std::string, std::string>>();
  CLI::App* copy = program.AddCommand(*reg, "copy-hive", kCliRegCopyHiveBrief, kCliRegCopyHiveSynopsis,
                                      kCliRegCopyHiveDescription,
                                      [files] { return CopyHive(files->first, files->second); });
  copy->ignore_case();
  copy->add_option("FILE", files->first, CliString(kCliRegFileArgument));
  copy->add_option("OUT", files->second, CliString(kCliRegOutArgument));
}
