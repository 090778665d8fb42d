// EmbedResources: turns a resource list and its files into a C++ source
// that holds them as one resource table (platform/ResourceTable.h), so a
// language library or the program carries its dialogs, menus, strings and
// images in itself, as a Windows PE file does in its resource section.
//
//   EmbedResources LIST GENDIR OUTPUT.cpp SYMBOL [export|strings] [DEPFILE]
//
// LIST is a text file with one resource a line (doc/language-library.md):
//   TYPE NUMBER FILE       e.g. DIALOG 152 dialogs/152-control-panel.ui
//   STRINGTABLE FILE       a string table, one text a number; a list may
//                          name several, which are merged
// FILE is relative to LIST's folder; "@name" names a file drawn at build
// time in GENDIR, and a full path a file the build made elsewhere. With
// "export" the table is exported from the library under the plain C symbol
// ResourceTable; otherwise it is named SYMBOL. With
// "strings" only the list's string tables are taken (the program's built-in
// texts, talk/Messages.cpp), the other lines being left unread. DEPFILE
// lists every file read, for the build tool.
//
// Errors name the file and line and end the tool with status 1, so a bad
// resource fails the build instead of a window at run time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Resource {
  uint32_t type;
  uint32_t id;
  std::string bytes;
  std::string origin;  // file:line, for duplicates
};

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "EmbedResources: " << message << "\n";
  std::exit(1);
}

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// True when the text is well-formed UTF-8 without overlong forms or surrogates.
bool ValidUtf8(const std::string& s, size_t& bad) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      bad = i;
      return false;
    }
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        bad = i;
        return false;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      bad = i;
      return false;
    }
    i += n;
  }
  return true;
}

// Splits a line into words at blanks; "#" begins a comment.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool ParseNumber(const std::string& word, uint32_t& value) {
  if (word.empty() || word.size() > 9) return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint32_t(c - '0');
  }
  return true;
}

// Reads one quoted text at line[i] ("..." with \n \t \" \\), appending it to out.
void ParseQuoted(const std::string& line, size_t& i, std::string& out, const std::string& where) {
  if (i >= line.size() || line[i] != '"') Fail(where + ": a text in double quotation marks is expected");
  ++i;
  for (;;) {
    if (i >= line.size()) Fail(where + ": the text has no closing quotation mark");
    char c = line[i++];
    if (c == '"') return;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i >= line.size()) Fail(where + ": the text ends in a backslash");
    char e = line[i++];
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      default: Fail(where + ": unknown escape \\" + std::string(1, e));
    }
  }
}

// The string table: "NUMBER "text"" lines; a line that begins with blanks
// and a quotation mark continues the text of the line before.
void ReadStringTable(const std::string& path, std::vector<Resource>& out) {
  std::string text;
  if (!ReadFile(path, text)) Fail(path + ": cannot read the string table");
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  Resource* current = nullptr;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string where = path + ":" + std::to_string(lineNo);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] == '#') {
      current = nullptr;
      continue;
    }
    if (line[i] == '"') {
      if (!current || i == 0) Fail(where + ": a continued text must follow a numbered text and be indented");
      ParseQuoted(line, i, current->bytes, where);
    } else {
      size_t start = i;
      while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
      uint32_t id = 0;
      if (!ParseNumber(line.substr(start, i - start), id)) Fail(where + ": a string number is expected");
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      out.push_back(Resource{6, id, "", where});
      current = &out.back();
      ParseQuoted(line, i, current->bytes, where);
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] != '#') Fail(where + ": unexpected text after the string");
    size_t bad = 0;
    if (!ValidUtf8(current->bytes, bad)) Fail(where + ": the text is not valid UTF-8");
  }
}

const std::map<std::string, uint32_t>& TypeNumbers() {
  static const std::map<std::string, uint32_t> types = {
      {"CURSOR", 1},    {"BITMAP", 2},   {"ICON", 3},       {"MENU", 4},       {"DIALOG", 5},
      {"ACCELERATORS", 9}, {"RCDATA", 10}, {"DLGINIT", 240}, {"TOOLBAR", 241}, {"ANIMATION", 256},
      {"EXE", 257},
  };
  return types;
}

// Text resources must be UTF-8: the readers take them as such.
bool IsTextType(uint32_t type) { return type == 4 || type == 5 || type == 9 || type == 240 || type == 241; }

std::string Escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '$' || c == ':' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

void WriteSource(const std::string& outPath, const std::string& symbol, bool exportTable,
                 const std::string& listPath, const std::vector<Resource>& resources) {
  std::string tmp = outPath + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) Fail(outPath + ": cannot be written");
  std::fprintf(f, "// Generated by EmbedResources from %s; do not edit.\n", listPath.c_str());
  std::fprintf(f, "#include \"platform/ResourceTable.h\"\n\nnamespace {\n");
  for (size_t i = 0; i < resources.size(); ++i) {
    const std::string& b = resources[i].bytes;
    std::fprintf(f, "const unsigned char kData%zu[] = {", i);
    for (size_t k = 0; k < b.size(); ++k)
      std::fprintf(f, "%s%u,", k % 20 == 0 ? "\n    " : "", unsigned(static_cast<unsigned char>(b[k])));
    std::fprintf(f, "%s};\n", b.empty() ? "0" : "\n");
  }
  std::fprintf(f, "const ResourceEntry kEntries[] = {\n");
  for (size_t i = 0; i < resources.size(); ++i)
    std::fprintf(f, "    {%uu, %uu, %zuu, kData%zu},\n", resources[i].type, resources[i].id, resources[i].bytes.size(), i);
  if (resources.empty()) std::fprintf(f, "    {0u, 0u, 0u, nullptr},\n");
  std::fprintf(f, "};\n}  // namespace\n\n");
  const std::string name = exportTable ? "ResourceTable" : symbol;
  std::fprintf(f, "extern \"C\" %sconst ResourceTableHeader %s;\n",
               exportTable ? "__attribute__((visibility(\"default\"))) " : "", name.c_str());
  std::fprintf(f, "const ResourceTableHeader %s = {RESOURCE_TABLE_MAGIC, RESOURCE_TABLE_VERSION, %zuu, kEntries};\n",
               name.c_str(), resources.size());
  if (std::fclose(f) != 0 || std::rename(tmp.c_str(), outPath.c_str()) != 0) Fail(outPath + ": cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) Fail("usage: EmbedResources LIST GENDIR OUTPUT.cpp SYMBOL [export|strings] [DEPFILE]");
  std::string listPath = argv[1], genDir = argv[2], outPath = argv[3], symbol = argv[4];
  bool exportTable = false, stringsOnly = false;
  std::string depPath;
  for (int i = 5; i < argc; ++i) {
    if (std::string(argv[i]) == "export") exportTable = true;
    else if (std::string(argv[i]) == "strings") stringsOnly = true;
    else depPath = argv[i];
  }
  std::string baseDir = listPath.rfind('/') == std::string::npos ? "." : listPath.substr(0, listPath.rfind('/'));

  std::string list;
  if (!ReadFile(listPath, list)) Fail(listPath + ": cannot read the resource list");
  std::vector<Resource> resources;
  std::vector<std::string> inputs{listPath};
  std::istringstream in(list);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string where = listPath + ":" + std::to_string(lineNo);
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    auto resolve = [&](const std::string& name) {
      if (name[0] == '/') return name;  // a file made by the build, named by its full path
      return name[0] == '@' ? genDir + "/" + name.substr(1) : baseDir + "/" + name;
    };
    if (w[0] == "STRINGTABLE") {
      if (w.size() != 2) Fail(where + ": STRINGTABLE takes one file");
      std::string path = resolve(w[1]);
      inputs.push_back(path);
      ReadStringTable(path, resources);
      continue;
    }
    if (stringsOnly) continue;
    auto type = TypeNumbers().find(w[0]);
    if (type == TypeNumbers().end()) Fail(where + ": unknown resource type " + w[0]);
    uint32_t id = 0;
    if (w.size() != 3 || !ParseNumber(w[1], id)) Fail(where + ": expected " + w[0] + " NUMBER FILE");
    std::string path = resolve(w[2]);
    inputs.push_back(path);
    Resource r{type->second, id, "", where};
    if (!ReadFile(path, r.bytes)) Fail(where + ": cannot read " + path);
    size_t bad = 0;
    if (IsTextType(r.type) && !ValidUtf8(r.bytes, bad))
      Fail(path + ": not valid UTF-8 at byte " + std::to_string(bad));
    resources.push_back(std::move(r));
  }

  std::map<std::pair<uint32_t, uint32_t>, std::string> seen;
  for (const Resource& r : resources) {
    auto [it, fresh] = seen.emplace(std::make_pair(r.type, r.id), r.origin);
    if (fresh) continue;
    std::string what = r.type == 6 ? "text " + std::to_string(r.id)
                                   : "resource type " + std::to_string(r.type) + " number " + std::to_string(r.id);
    Fail(r.origin + ": " + what + " is already defined at " + it->second);
  }

  WriteSource(outPath, symbol, exportTable, listPath, resources);
  if (!depPath.empty()) {
    std::ofstream dep(depPath);
    dep << Escape(outPath) << ":";
    for (const std::string& p : inputs) dep << " \\\n  " << Escape(p);
    dep << "\n";
    if (!dep) Fail(depPath + ": cannot be written");
  }
  return 0;
}
