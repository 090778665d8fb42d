#include "browser/RegistryScript.h"

#include "talk/ProgressWindow.h"

namespace {
constexpr char kLineEnd[] = "\r\n";
}  // namespace

bool HasPreState(const std::vector<RegistryScriptRow>& rows) {
  return !rows.empty() && rows.front().preData != kNoPreData;
}

bool HasPostState(const std::vector<RegistryScriptRow>& rows) {
  return !rows.empty() && rows.front().postData != kNoPostData;
}

void WriteRegistryScript(std::string& out, const std::vector<RegistryScriptRow>& rows, RegistryState state,
                         IProgressWindow* progress, const RegistryTextFilter& filter) {
  const bool after = state == RegistryState::kAfter;
  auto text = [&filter](std::string_view raw) {
    std::string escaped = EscapeRegistryText(raw);
    return filter ? filter(escaped) : escaped;
  };
  out += "REGEDIT4";
  out += kLineEnd;
  out += kLineEnd;
  if (progress) {
    progress->SetRange(0, int(rows.size()));
    progress->SetPos(0);
    progress->SetStep(1);
  }
  for (const RegistryScriptRow& row : rows) {
    if (progress) progress->StepIt();
    const bool wanted = after ? row.kind == RegistryScriptRow::kAdded || row.kind == RegistryScriptRow::kModified
                              : row.kind == RegistryScriptRow::kDeleted || row.kind == RegistryScriptRow::kModified;
    if (!wanted) continue;
    std::string_view key = row.key;
    if (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    out += "[";
    out += key;
    out += "]";
    out += kLineEnd;
    const std::string& name = row.valueName;
    std::string data = after ? row.postData : row.preData;
    if (!name.empty() && data.empty()) data = "\"\"";
    if (name.empty() && data.empty()) {
      // A key without a value.
    } else if (name == "@" || name.empty()) {
      out += text("@");
      out += "=";
      out += text(data);
    } else {
      out += "\"";
      out += text(name);
      out += "\"=";
      out += text(data);
    }
    out += kLineEnd;
    out += kLineEnd;
  }
}
