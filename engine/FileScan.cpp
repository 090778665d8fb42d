/*
 * Tests that a file walk applies to its entries: case-insensitive wildcard matching, ignore
 * patterns built on it, INI recognition by the first significant line, and a path's parent
 * directory. For each ignore pattern, the pattern is tried as a wildcard against the full path and
 * against the name, then as a case-folded prefix of the path. The matcher recurses over '*' and
 * returns one of three results; an abort ends the whole match instead of letting outer stars
 * retry. The INI test streams the file through a fixed buffer in line pieces and never reads past
 * a listed size.
 */
#include "engine/FileScan.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/CaseFold.h"
#include "platform/FileSystem.h"
#include "platform/WinPath.h"

namespace {

enum class MatchResult { kMatch, kNoMatch, kAbort };

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Whether c lies in the class p[begin, end) (the text between "[" or the
// negation mark and "]").
bool InClass(std::string_view p, size_t begin, size_t end, char c) {
  unsigned char t = static_cast<unsigned char>(Upper(c));
  size_t i = begin;
  while (i < end) {
    char first = p[i];
    if (first == '-' && i == begin) {  // a leading '-' is itself
      if (t == '-') return true;
      ++i;
      continue;
    }
    // Both ends and the text byte are uppercased, so "[a-c]" takes 'b' as 'B', which lies between
    // 'A' and 'C'.
    if (i + 1 < end && p[i + 1] == '-') {
      if (i + 2 == end) break;  // "x-]": both are ignored
      unsigned char lo = static_cast<unsigned char>(Upper(first));
      unsigned char hi = static_cast<unsigned char>(Upper(p[i + 2]));
      if (lo <= t && t <= hi) return true;
      i += 3;
      continue;
    }
    if (static_cast<unsigned char>(Upper(first)) == t) return true;
    ++i;
  }
  return false;
}

// A '*' that finds no match at any later text position returns kAbort. Outer '*' loops pass any
// result other than kNoMatch straight up, so they stop instead of trying further positions.
MatchResult Match(std::string_view p, size_t pi, std::string_view t, size_t ti) {
  for (; pi < p.size(); ++pi) {
    char c = p[pi];
    if (c == '*') {
      if (pi + 1 == p.size()) return MatchResult::kMatch;
      for (; ti < t.size(); ++ti) {
        MatchResult r = Match(p, pi + 1, t, ti);
        if (r != MatchResult::kNoMatch) return r;
      }
      return MatchResult::kAbort;
    }
    if (ti >= t.size()) return MatchResult::kNoMatch;
    if (c == '?') {
      ++ti;
    } else if (c == '[') {
      size_t begin = pi + 1;
      // The class closes at the first ']' after the optional '!' or '^', so an unclosed '[' never
      // matches. Afterwards, pi skips past that ']'.
      bool negated = begin < p.size() && (p[begin] == '!' || p[begin] == '^');
      if (negated) ++begin;
      size_t end = p.find(']', begin);
      if (end == std::string_view::npos) return MatchResult::kNoMatch;
      if (InClass(p, begin, end, t[ti]) == negated) return MatchResult::kNoMatch;
      ++ti;
      pi = end;
    } else {
      if (Upper(c) != Upper(t[ti])) return MatchResult::kNoMatch;
      ++ti;
    }
  }
  return ti == t.size() ? MatchResult::kMatch : MatchResult::kNoMatch;
}

bool EndsWithIni(std::string_view path) {
  return path.size() >= 4 && UpperAscii(path.substr(path.size() - 4)) == ".INI";
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view text) {
  if (pattern.find('.') != std::string_view::npos && text.find('.') == std::string_view::npos) {
    std::string dotted(text);
    dotted += '.';
    return Match(pattern, 0, dotted, 0) == MatchResult::kMatch;
  }
  return Match(pattern, 0, text, 0) == MatchResult::kMatch;
}

bool IsIgnored(const std::vector<std::string>& patterns, std::string_view fullPath, std::string_view name) {
  if (patterns.empty()) return false;
  std::string foldedPath;
  for (const std::string& pattern : patterns) {
    if (pattern.empty()) continue;  // would be a prefix of every path
    if (WildcardMatch(pattern, fullPath) || WildcardMatch(pattern, name)) return true;
    // The path is folded at most once, and only when a pattern gets as far as the prefix test.
    if (foldedPath.empty()) foldedPath = FoldCase(fullPath);
    std::string foldedPattern = FoldCase(pattern);
    if (foldedPath.compare(0, foldedPattern.size(), foldedPattern) == 0) return true;
  }
  return false;
}

bool IsIniFile(CFileSystem& fs, std::string_view fullPath, const uint64_t* knownSize) {
  if (fullPath.size() > 4 && !EndsWithIni(fullPath)) return false;
  if (knownSize && *knownSize == 0) return true;
  std::unique_ptr<CReadableFile> file;
  if (!fs.OpenForRead(fullPath, file)) return false;
  uint64_t left = knownSize ? *knownSize : UINT64_MAX;
  // Lines as a C library reads them into a 1024-byte buffer: at most 1023
  // bytes at a time, a longer line continuing as the next piece.
  constexpr size_t kPiece = 1023;
  char buffer[4096];
  size_t have = 0, pos = 0;
  bool atEnd = false;
  bool sawComment = false;
  std::string line;
  for (;;) {
    line.clear();
    bool ended = false;
    while (line.size() < kPiece) {
      if (pos == have) {
        if (atEnd) break;
        size_t got = 0;
        size_t want = size_t(std::min<uint64_t>(sizeof buffer, left));
        // A used-up listed size, a failed read and a read of zero bytes all end the file.
        if (want == 0 || !file->Read(buffer, want, got) || got == 0) {
          atEnd = true;
          break;
        }
        left -= got;
        have = got;
        pos = 0;
      }
      char c = buffer[pos++];
      if (c == '\n') {
        ended = true;
        break;
      }
      line += c;
    }
    if (line.empty() && !ended && atEnd) break;  // end of the file
    // Read as text: a carriage return before the line feed is not part of it.
    if (ended && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '[') return true;
    // Only the first line that is neither empty nor a comment decides. Because pieces are 1023
    // bytes, a 1500-byte comment line goes on as a 477-byte piece. That piece counts as a line of
    // its own and decides by its first byte.
    if (line[0] != ';') return false;
    sawComment = true;
  }
  return !sawComment;
}

std::string ParentDirectoryOf(std::string_view fullPath) {
  std::string_view dir = WinDirName(fullPath);
  // When WinDirName gives nothing, a path that starts with a drive letter and colon falls back to
  // its first two bytes.
  if (dir.empty() && fullPath.size() >= 2 && fullPath[1] == ':') return std::string(fullPath.substr(0, 2));
  return std::string(dir);
}
