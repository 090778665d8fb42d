// Texts by number and message boxes: how the core asks and tells the user
// something without knowing the window system.
//
// Every user-visible text has a number. Until the language library is
// loaded the numbers are looked up in the program's built-in texts, the
// string tables of the German and the English library compiled in at build
// time (Messages.cpp), in the language of the user's locale or the one
// SetBuiltInLanguage chose; SetTextSource puts another source in front of
// them. Texts are printf-style formats; FormatText fills them from a typed
// argument list, so a text from a library can never read an argument that
// is not there.
//
// IMessageBox has three implementations: the GUI's (Qt), CConsoleMessageBox
// for sentrack-cli and CScriptedMessageBox for tests, which answers the
// questions in advance and keeps what was shown.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The application title that windows and messages show.
constexpr char kAppTitle[] = "Sentrack 2.5c";
// The program's name as messages use it for "%s".
constexpr char kProgramName[] = "Sentrack";

// The languages the program speaks (one language library each).
enum class Language { kGerman, kEnglish };

// The language of a locale name as LC_ALL, LC_MESSAGES or LANG hold it:
// German for the language "de" ("de", "de_DE.UTF-8", "de_AT", "de@euro"),
// English for everything else, "C", "POSIX" and other languages whose code
// begins with "de" ("del") included.
Language LanguageOfLocale(std::string_view locale);
// The language of the user's locale: from the first of LC_ALL, LC_MESSAGES
// and LANG that is set and not empty (English when none is).
Language UserLanguage();
// "de" or "en" to a language; false for anything else.
bool ParseLanguageCode(std::string_view code, Language& language);

// Numbers of the texts the core uses (the language library's string table).
enum TextId : uint32_t {
  kTextProgress = 104,              // "Fortschritt..."
  kTextCreateDatabaseFailed = 50030, // a new database could not be made; %s = path
  kTextOpenDatabaseError = 50031,   // opening failed: number, source, description, help file, context
  kTextUnknownDatabaseFormat = 50032, // %s = path, version, current version
  kTextConvertDatabase = 50033,     // question: convert the older database %s?
  kTextNoConversion = 50034,        // no conversion step for %s = path, old version, current version
  kTextDatabaseReadOnly = 50035,    // the database is read-only
  kTextSnapshotDirNotFound = 50037, // backup directory missing; %s = program name
  kTextLowDiskSpace = 50038,        // %s = program name, backup directory
  kTextLowDiskSpaceCaption = 50039, // caption of 50038
  kTextAnalysisFailed = 50040,      // question: remove the snapshot too?
  kTextReallyDeleteInstallation = 50107, // question; %s = installation name
  kTextSnapshotInfo = 50130,        // title of every engine run
  kTextDirsScanned = 50132,         // %d directories, %d entries
  kTextIniFound = 50133,            // %d INI files found, filler
  kTextFilesChanged = 50134,        // files added, deleted, updated with fillers
  kTextScanningRegistry = 50136,    // %s = root name
  kTextKeysScanned = 50137,         // %d keys, %d values
  kTextRegistryChanged = 50138,     // registry entries added, deleted, updated
  kTextNotVeryOld = 50139,          // age of a snapshot younger than a minute
  kTextRestartToComplete = 50140,   // question: restart now to complete the setup?
  kTextReallyCancel = 50141,        // confirmation of Cancel
  kTextAdvanced = 50147,            // the name dialog's button "Erweitert >>"
  kTextFileDifferenceTitle = 50145, // the difference window's title, the file's path follows
  kTextCannotOpen = 50146,          // the stored contents cannot be read; the file's path follows
  kTextNameHasBadCharacters = 50149, // an installation name holds a character it must not
  kTextSnapshotExists = 50155,      // %s = age of the snapshot
  kTextConversionTitle = 50163,     // %s = old version, new version
  kTextConvertingFiles = 50164,     // conversion steps, line 1 of the progress window
  kTextConvertingRegistry = 50165,
  kTextConvertingRegistryMemo = 50166,
  kTextConvertingDirectories = 50167,
  kTextConversionDone = 50168,      // "Fertig!"
  kTextScanningIni = 50187,         // title of the INI phase
  kTextIniRead = 50188,             // %d INI files read
  kTextDatabaseDamaged = 50230,     // %s = path, what quick_check found: opened read-only, how to save the data
  kTextDatabaseDamagedUnchanged = 50231, // %s = path, findings: a change of the damaged file is refused
  kTextSnapshotRecordedBefore = 50232,   // %d %s = installation: the snapshot was recorded before; again?
  kTextAnalysisSummary = 50233,     // a new installation's description: six counters with fillers, %s = date
  kTextUncheckedSnapshot = 50234,   // %s = snapshot path: it has no check sum
  kTextCannotRecordAnalysis = 50235, // %s = database, reason; the snapshot was kept
  kTextAnalysisNotRecorded = 50236, // %s = database, reason
  kTextSnapshotNotDeleted = 50237,  // %s = snapshot path: recorded, but the snapshot stays
  kTextInstallationNotDeleted = 50238, // %s = reason
  kTextReadOnlyNeedsConversion = 50239, // %s = path, old version, current version
  kTextConversionFailed = 50250,    // %s = path, old version, reason
  kTextError = 50253,               // %s = what failed
  kTextTableNotCreated = 50254,     // %s = table, reason
  kTextMachineUnusable = 50255,     // %s = reason (the window program's start)
  kTextNameNeedsDisplay = 50256,    // -analyze without a name and without a display
  kTextOptionNotAvailable = 50257,  // %d = command of a command-line option
  kTextNoDisplay = 50258,           // the window program started without a display
  // The database commands of the main window.
  kTextOpenDatabaseTitle = 50027,   // the open dialog's title
  kTextNewDatabaseTitle = 50043,    // the new database's save dialog's title
  kTextDatabaseFilter = 50640,      // the file dialogs' filter of install databases
  kTextDatabaseOpenInWindow = 50641, // %s = path: no new database in its place
  kTextNoSuchDatabase = 50642,      // %s = path
  // Why an installation's name is refused (%s = the name, quoted).
  kTextNameEmpty = 50259,
  kTextNameNotUtf8 = 50260,
  kTextNameHasControl = 50261,
  kTextNameHasForbidden = 50262,    // %s = name, the characters a name must not hold
  kTextPrefixNeedsDirectory = 50263, // the window program's --prefix without its directory
  // packrun's questions where the package has no text of its own.
  kTextInsertVolume = 50264,        // %d = the volume that is missing
  kTextCancelInstallation = 50265,
  kTextDontShowAgain = 50267,       // the check box of a message that can be switched off
  // The registry export (registry scripts in the REGEDIT4 format).
  kTextRegDeleteWarning = 50028,    // deleted entries are exported in their state before the deletion
  kTextRegDeleteWarningCaption = 50029,
  kTextRegNothingToExport = 50090,  // these registry entries cannot be exported
  kTextRegNothingToExportCaption = 50091,
  kTextRegAfterSuffix = 50092,      // " - Nach Installation", after the proposed file name
  kTextRegBeforeSuffix = 50093,     // " - Vor Installation"
  kTextRegExportNotCreated = 50094, // the export file could not be made
  kTextRegExportFileProblem = 50340, // %s = file, reason: said after 50094
  kTextRegValueCodePage = 50341,    // %s = value name, key, the character; %d = code page
  kTextRegKeyCodePage = 50342,      // %s = key, the character; %d = code page
  kTextRegKeyLineBreak = 50343,     // %s = key
  kTextRegValueLineBreak = 50344,   // %s = value name, key
  kTextRegUnknownCodePage = 50345,  // %d = code page
  kTextRegExportFilter = 50346,     // the save dialog's filter: "REG Files (*.reg)|*.reg|All Files (*.*)|*.*||"
  // The configuration pages and setup detection (50300-50399).
  kTextReplaceSnapshot = 50300,     // %s = new backup directory, old one: replace the snapshot there?
  kTextSnapshotNotMoved = 50301,    // %s = from, to, reason
  kTextTooManyScanDirs = 50302,     // %d = the most directories, %s = the folder not added
  kTextScanDirListed = 50303,       // %s = the folder not added, the entry that covers it
  kTextSetupDetected = 50156,       // %s %s = program name: a setup was found; a snapshot comes first
  kTextSnapshotFiles = 50309,       // "snapshot files", for 50060
  kTextConfigurationCaption = 50310, // the configuration sheet's caption
  kTextConfigureNeedsDisplay = 50311, // -configure without a display
  kTextWizardNeedsDisplay = 50631,    // -wizard without a display
  kTextExtensionHasComma = 50312,   // %s = the extension typed
  // The difference window of modified files (50330-50339).
  kTextNoStoredContents = 50330,    // %s = the file's path: no contents are stored for it
  kTextContentsNotMatched = 50331,  // %s = the file's path: an older row fits several files of its name
  kTextFontItalic = 50305,          // " - Italic" after a font's description
  kTextFontBold = 50306,
  kTextFontUnderline = 50307,
  // The stock buttons of the windows (message boxes, property sheets, the
  // progress window), "&" before the mnemonic.
  kTextButtonOk = 50240,
  kTextButtonCancel = 50241,
  kTextButtonYes = 50242,
  kTextButtonNo = 50243,
  kTextButtonBack = 50244,
  kTextButtonNext = 50245,
  kTextButtonFinish = 50246,
  kTextButtonApply = 50247,
  kTextButtonAbort = 50390,
  kTextButtonRetry = 50391,
  kTextButtonIgnore = 50392,
  kTextPanelLoading = 50251,        // the control panel's title while it loads
  kTextPanelTitle = 50252,          // %s = application title
  // The answers of a question on a terminal (CConsoleMessageBox).
  kTextConsoleYesNo = 51188,        // "[y]es/[n]o"
  kTextConsoleOkCancel = 51189,     // "[o]k/[c]ancel"
  kTextConsoleYesNoCancel = 51190,  // "[y]es/[n]o/[c]ancel"
  kTextConsoleYes = 51191,
  kTextConsoleNo = 51192,
  kTextConsoleCancel = 51193,
  kTextConsoleOk = 51194,
  kTextConsoleDefault = 51195,      // %s = the answer Enter gives
  kTextConsoleAbortRetryIgnore = 50386, // "[a]bort/[r]etry/[i]gnore"
  kTextConsoleAbort = 50387,
  kTextConsoleRetry = 50388,
  kTextConsoleIgnore = 50389,
  kTextAppTitle = 57344,            // the application title
  kTextDiskFull = 62457,            // disk full while writing
  kTextSnapshotInvalid = 62461,     // the snapshot file has an invalid format
};

// One argument of a text: a number or a text. %d, %u, %x, %c take numbers,
// %s takes texts; an argument of the other kind is shown in its own form.
struct MsgArg {
  MsgArg(int v) : isNumber(true), number(v) {}
  MsgArg(long v) : isNumber(true), number(v) {}
  MsgArg(long long v) : isNumber(true), number(v) {}
  MsgArg(unsigned v) : isNumber(true), number(v) {}
  MsgArg(unsigned long v) : isNumber(true), number(static_cast<long long>(v)) {}
  MsgArg(char c) : isNumber(true), number(static_cast<unsigned char>(c)) {}
  MsgArg(const char* s) : text(s ? s : "") {}
  MsgArg(std::string s) : text(std::move(s)) {}
  MsgArg(std::string_view s) : text(s) {}

  bool isNumber = false;
  long long number = 0;
  std::string text;
};

// Fills a printf-style format: flags, width and precision as printf reads
// them, "%%" for a percent sign. Numbers are 32-bit as the texts expect
// (%x of -1 is ffffffff) unless the conversion says "ll". A
// conversion without an argument becomes empty text; "*" widths are not
// supported and copied as they stand.
std::string FormatText(std::string_view format, std::initializer_list<MsgArg> args);
std::string FormatText(std::string_view format, const std::vector<MsgArg>& args);

// A source of texts by number: true and the text when it has the number.
using TextSource = std::function<bool(uint32_t id, std::string& text)>;
// Chooses the language of the built-in texts (by default the user's,
// UserLanguage above).
void SetBuiltInLanguage(Language language);
Language BuiltInLanguage();
// The built-in text of a number in a language; false when it has none.
bool LoadBuiltInText(Language language, uint32_t id, std::string& text);
// The numbers of the built-in texts of a language, ascending.
std::vector<uint32_t> BuiltInTextNumbers(Language language);
// Puts a source (the language library) in front of the built-in texts;
// an empty function removes it again.
void SetTextSource(TextSource source);
// The text of a number; false when no source has it.
bool LoadText(uint32_t id, std::string& text);
// The text of a number, formatted with the arguments. A number that no
// source has gives "[text <id>]" followed by the arguments, so the user
// still sees what the program meant to say.
std::string FormatString(uint32_t id, std::initializer_list<MsgArg> args = {});

enum class MsgButtons { kOk, kOkCancel, kYesNo, kYesNoCancel, kAbortRetryIgnore };
// The answers, numbered as Windows numbers them.
enum class MsgAnswer { kOk = 1, kCancel = 2, kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7, kClose = 8 };

// The answer a button stands for (0 = the first button).
MsgAnswer ButtonAnswer(MsgButtons buttons, int button);

class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  // Shows the text with the buttons; defaultButton (0 = first) is the one
  // Enter chooses. Returns the button the user chose.
  virtual MsgAnswer Show(std::string_view text, MsgButtons buttons, int defaultButton = 0) = 0;

  // Shows one message with an OK button.
  void ShowMessage(std::string_view text) { Show(text, MsgButtons::kOk); }
  // Shows the text titled caption with a "Don't show again" check box
  // (text 50265) where this box can offer one; dontShowAgain says whether it
  // was ticked when the box closed. The default offers none.
  virtual MsgAnswer ShowWithCheckBox(std::string_view text, std::string_view caption, MsgButtons buttons,
                                     bool& dontShowAgain) {
    (void)caption;
    dontShowAgain = false;
    return Show(text, buttons);
  }

  // Shows the text of a number, formatted with the arguments.
  MsgAnswer ShowString(uint32_t id, MsgButtons buttons, std::initializer_list<MsgArg> args = {},
                       int defaultButton = 0);
};

// Asks Cancel's confirmation (text 50141, Yes and No, No the default);
// true when the user answered Yes.
bool ConfirmCancel(IMessageBox& messages);

// Prints each message on standard error. A question is asked on the
// terminal when standard input is one ("j"/"y" for Yes, "n" for No, "a"/"c"
// for Cancel, Enter for the default); otherwise it is answered with its
// default button, and the answer is printed beside it.
class CConsoleMessageBox : public IMessageBox {
 public:
  MsgAnswer Show(std::string_view text, MsgButtons buttons, int defaultButton = 0) override;
};

// Answers questions from a list given in advance and keeps everything that
// was shown, for tests and for callers that collect messages.
class CScriptedMessageBox : public IMessageBox {
 public:
  struct Shown {
    std::string text;
    MsgButtons buttons;
    MsgAnswer answer;
    bool checkBox = false;  // offered "Don't show again"
  };
  // Queues the answer to the next question (a message with more than an OK
  // button), with an action run just before it is given (a test puts a
  // missing disk in place, then answers OK). Questions beyond the queue get
  // their default button.
  void Answer(MsgAnswer answer, std::function<void()> before = {}) {
    m_answers.push_back({answer, std::move(before)});
  }
  MsgAnswer Show(std::string_view text, MsgButtons buttons, int defaultButton = 0) override;
  // Questions asked after the queue ran out.
  int Unanswered() const { return m_unanswered; }
  // Queues whether the next box with a check box has it ticked when it
  // closes (unticked beyond the queue).
  void TickCheckBox(bool ticked) { m_ticks.push_back(ticked); }
  MsgAnswer ShowWithCheckBox(std::string_view text, std::string_view caption, MsgButtons buttons,
                             bool& dontShowAgain) override;

  // Everything shown so far, oldest first.
  const std::vector<Shown>& History() const { return m_shown; }
  // The texts shown so far, oldest first.
  std::vector<std::string> Messages() const;
  // Forgets what was shown (queued answers stay).
  void Clear() { m_shown.clear(); }

 private:
  struct Queued {
    MsgAnswer answer;
    std::function<void()> before;
  };
  std::deque<Queued> m_answers;
  std::deque<bool> m_ticks;
  std::vector<Shown> m_shown;
  int m_unanswered = 0;
};
