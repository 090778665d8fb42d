/*
 * Helpers the commands share: reading an installation number, opening the machine (its prefix,
 * then the registry, file system and settings built on it), and writing numbers, decimals and
 * dates the way the user's locale does. The argument and opening helpers print their own failures
 * on standard error, so callers only pass the result on.
 */
#include "cli/Commands.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <cstdio>
#include <ctime>

#include "DelvaneObjects/AnalyzeInstallation.h"
#include "database/InstallName.h"

int InstallationArgument(const char* command, const std::string& text, int32_t& n) {
  if (text.empty()) return UsageError(command, CliString(kCliMissingArgument, {"N"}));
  // The whole text must be consumed, so "12x" is refused rather than read as 12.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size())
    return UsageError(command, CliString(kCliNotInstallationNumber, {Printable(text)}));
  return 0;
}

bool OpenMachine(const CliOptions& options, CPrefix& prefix) {
  Status s = options.prefixDir.empty() ? CPrefix::Locate(prefix) : CPrefix::Open(options.prefixDir, prefix);
  if (!s) {
    std::fprintf(stderr, "sentrack-cli: %s\n", s.Message().c_str());
    return false;
  }
  return true;
}

bool OpenEngineMachine(const CliOptions& options, CliEngineMachine& machine) {
  if (!OpenMachine(options, machine.prefix)) return false;
  // The registry and file system both need the opened prefix, and the settings need the registry,
  // so this order is required.
  Status s = CRegistry::Open(machine.prefix, machine.registry);
  if (!s) {
    std::fprintf(stderr, "sentrack-cli: %s\n", s.Message().c_str());
    return false;
  }
  machine.fs = std::make_unique<CPrefixFileSystem>(machine.prefix);
  machine.settings = std::make_unique<CSettings>(machine.registry);
  // What the program's installer would have set up; without it a new user
  // has no backup directory.
  s = machine.settings->InstallMachineDefaults();
  // A failure here is printed but not fatal; the machine is still usable.
  if (!s) std::fprintf(stderr, "sentrack-cli: %s\n", s.Message().c_str());
  machine.settings->LoadTraceSwitches();
  machine.settings->LoadSnapshotSelection();
  return true;
}

std::string Printable(std::string_view text) { return TerminalText(text); }

std::string LocaleNumber(unsigned long long number) {
  // Read once, on the first call, and reused for the rest of the run.
  static const std::string separator = CSettings().ThousandsSeparator();
  std::string digits = std::to_string(number);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before each digit that starts a group of three counted from the right:
    // 1234567 becomes "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

std::string LocaleDecimal(double number) {
  static const std::string mark = [] {
    std::string radix = ".";
    if (locale_t user = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
      const char* r = ::nl_langinfo_l(RADIXCHAR, user);
      if (r && *r) radix = r;
      ::freelocale(user);
    }
    return radix;
  }();
  // Rounds to tenths: 2.46 gives 25, printed as "2" plus the mark plus "5".
  unsigned long long tenths = static_cast<unsigned long long>(number * 10 + 0.5);
  return LocaleNumber(tenths / 10) + mark + std::to_string(tenths % 10);
}

std::string LocaleDateTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm civil{};
  civil.tm_year = year - 1900;
  civil.tm_mon = month - 1;
  civil.tm_mday = day;
  civil.tm_hour = hour;
  civil.tm_min = minute;
  civil.tm_sec = second;
  // -1 lets mktime decide whether daylight saving time applies; mktime returns -1 when the time
  // cannot be represented, shown as "?".
  civil.tm_isdst = -1;
  std::time_t when = std::mktime(&civil);
  return when == std::time_t(-1) ? std::string("?") : LocalDateTimeText(when);
}
