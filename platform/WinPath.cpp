/*
 * Turns absolute drive-letter Windows path texts into an upper-case drive plus components and
 * formats them back with backslashes. It also joins and splits path texts, matches names against
 * find-style wildcard patterns without regard to case, and splits command lines into arguments.
 * Backslash and slash count as separators throughout; only backslashes are written.
 */
#include "platform/WinPath.h"

#include "platform/CaseFold.h"

namespace {
bool IsSep(char c) { return c == '\\' || c == '/'; }
}

Status ParseWinPath(std::string_view text, WinPath& out) {
  // Reset first so components from an earlier parse never carry over.
  out = WinPath();
  std::string_view rest = text;
  // Only the "\\?\" and "\\.\" prefixes are dropped; a UNC text such as "\\server\share" keeps its
  // start and then fails the drive-letter test.
  if (rest.size() >= 4 && IsSep(rest[0]) && IsSep(rest[1]) && (rest[2] == '?' || rest[2] == '.') &&
      IsSep(rest[3])) {
    rest.remove_prefix(4);
  }
  if (rest.size() < 2 || rest[1] != ':' || !((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z')))
    return Status::InvalidArgument("not an absolute Windows path with a drive letter: \"" + std::string(text) + "\"");
  out.drive = UpperAscii(rest.substr(0, 1))[0];
  rest.remove_prefix(2);
  // "C:foo" would be relative to the drive's current directory, so only the end of text or a
  // separator may follow "C:".
  if (!rest.empty() && !IsSep(rest[0]))
    return Status::InvalidArgument("drive-relative paths are not supported: \"" + std::string(text) + "\"");
  size_t i = 0;
  // Runs of separators are skipped, so "C:\a//b" gives {a, b}; an empty part appears only after
  // trailing separators and is dropped. For "C:\a\..\..\b", the second ".." finds no parts and is
  // ignored, giving {b}.
  while (i < rest.size()) {
    while (i < rest.size() && IsSep(rest[i])) ++i;
    size_t start = i;
    while (i < rest.size() && !IsSep(rest[i])) ++i;
    std::string_view part = rest.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out.parts.empty()) out.parts.pop_back();
      continue;
    }
    out.parts.emplace_back(part);
  }
  return Status::Ok();
}

std::string FormatWinPath(const WinPath& path) {
  std::string out;
  out += path.drive;
  out += ':';
  // Only the root ends in a backslash, so a parsed "C:" comes back as "C:\".
  if (path.parts.empty()) return out + "\\";
  for (const auto& p : path.parts) {
    out += '\\';
    out += p;
  }
  return out;
}

std::string WithoutFinalBackslash(std::string dir) {
  // Shorter texts are left alone so "C:\" stays a root, while "C:\A\" becomes "C:\A".
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  return dir;
}

std::string JoinWinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  while (!out.empty() && IsSep(out.back())) out.pop_back();
  out += '\\';
  while (!name.empty() && IsSep(name.front())) name.remove_prefix(1);
  out += name;
  return out;
}

std::string_view WinBaseName(std::string_view path) {
  size_t pos = path.find_last_of("\\/");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string_view WinDirName(std::string_view path) {
  size_t pos = path.find_last_of("\\/");
  if (pos == std::string_view::npos) return std::string_view();
  return path.substr(0, pos);
}

namespace {
// On a mismatch, the last '*' absorbs one more name character and matching restarts after it. For
// "a*c" against "abbc", the star takes "b", then "bb", and then 'c' matches.
bool MatchFrom(std::string_view p, std::string_view n) {
  size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (starP != std::string_view::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}
}  // namespace

bool MatchFindPattern(std::string_view patternText, std::string_view nameText) {
  // These two patterns match every name, so case folding is skipped for them.
  if (patternText == "*" || patternText == "*.*") return true;
  std::string foldedPattern = FoldCase(patternText), foldedName = FoldCase(nameText);
  std::string_view pattern = foldedPattern, name = foldedName;
  // A trailing ".*" also matches names without any dot, as on Windows.
  if (pattern.size() > 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos &&
      MatchFrom(pattern.substr(0, pattern.size() - 2), name))
    return true;
  return MatchFrom(pattern, name);
}

std::vector<std::string> SplitWindowsCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  auto blank = [&](size_t at) { return at < line.size() && (line[at] == ' ' || line[at] == '\t'); };
  while (blank(i)) ++i;
  if (i >= line.size()) return args;
  std::string program;
  // For the program name, backslashes are literal; an unclosed quotation mark makes the rest of
  // the line the name.
  if (line[i] == '"') {
    size_t end = line.find('"', i + 1);
    program = std::string(line.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
    i = end == std::string_view::npos ? line.size() : end + 1;
  } else {
    while (i < line.size() && !blank(i)) program += line[i++];
  }
  args.push_back(program);
  for (;;) {
    while (blank(i)) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    // Inside quotation marks, blanks belong to the argument.
    while (i < line.size() && (quoted || !blank(i))) {
      if (line[i] == '\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          // Three backslashes and a quotation mark give one backslash and a literal mark. Two give
          // one backslash, and the mark then switches quoting.
          arg.append(n / 2, '\\');
          if (n % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
      } else if (line[i] == '"') {
        // Within quotes, a doubled quotation mark gives one literal mark and quoting stays on.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
      } else {
        arg += line[i++];
      }
    }
    // A bare "" still yields an empty argument.
    args.push_back(arg);
  }
  return args;
}
