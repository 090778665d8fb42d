// The texts of sentrack-cli by number: the block 51000-51999 of the language
// libraries (lexpack/res/cli-strings.txt in German, lexpack/res/en/
// cli-strings.txt in English). Formats take their arguments in the order
// the comments give.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "talk/Messages.h"

enum CliText : uint32_t {
  // Help and errors of every command
  kCliUsageLabel = 51000,      // "Usage:" before the synopsis
  kCliArgumentsHeading = 51001,
  kCliOptionsHeading = 51002,
  kCliCommandsHeading = 51003,
  kCliHelpOption = 51004,
  kCliVersionOption = 51005,
  kCliMoreHelp = 51006,        // %s = "sentrack-cli" or "sentrack-cli COMMAND"
  kCliVersion = 51007,         // %s = program name, version
  kCliSynopsis = 51008,        // the program's synopsis
  kCliDescription = 51009,
  kCliPrefixOption = 51010,
  kCliLangOption = 51011,
  kCliFooter = 51012,          // after the list of commands
  kCliUnknownCommand = 51013,  // %s = the word
  kCliCommandNeeded = 51014,   // %s = the commands, joined
  kCliUnexpectedArgument = 51015,  // %s = the argument
  kCliUnknownOption = 51016,   // %s = the option
  kCliNeedsValue = 51017,      // %s = the option
  kCliMissingArgument = 51018, // %s = the argument's name
  kCliBadLanguage = 51019,     // %s = the value given
  kCliTakesNoValue = 51020,    // %s = the option
  kCliCommandLineError = 51021, // %s = what the parser said
  kCliYesOption = 51022,
  kCliDbOption = 51023,
  kCliRawOption = 51024,
  kCliNumberArgument = 51025,
  kCliDirPlaceholder = 51026,  // DIR of --prefix DIR
  kCliFilePlaceholder = 51027, // FILE of --db FILE

  // machine
  kCliMachineBrief = 51030,
  kCliMachineSynopsis = 51031,
  kCliMachineHeader = 51032,   // %s = prefix, user
  kCliSpecialFolders = 51033,
  kCliDriveFixed = 51034,
  kCliDriveNetwork = 51035,
  kCliDriveCdrom = 51036,
  kCliDriveRemovable = 51037,
  kCliDriveRamdisk = 51038,
  kCliDriveMissing = 51039,
  kCliDriveUnknown = 51040,
  kCliFreeSpace = 51041,       // %s = size
  kCliMissingTarget = 51042,   // %s = link target

  // reg
  kCliRegBrief = 51050,
  kCliRegSynopsis = 51051,
  kCliRegDescription = 51052,
  kCliRegQueryBrief = 51053,
  kCliRegQuerySynopsis = 51054,
  kCliRegQueryDescription = 51055,
  kCliRegAddBrief = 51056,
  kCliRegAddSynopsis = 51057,
  kCliRegAddDescription = 51058,
  kCliRegDeleteBrief = 51059,
  kCliRegDeleteSynopsis = 51060,
  kCliRegDeleteDescription = 51061,
  kCliRegCopyHiveBrief = 51062,
  kCliRegCopyHiveSynopsis = 51063,
  kCliRegCopyHiveDescription = 51064,
  kCliRegKeyArgument = 51065,
  kCliRegFileArgument = 51066,
  kCliRegOutArgument = 51067,
  kCliRegNameTwice = 51068,
  kCliRegNameExcludesDefault = 51069,
  kCliRegNeedsType = 51070,
  kCliRegNeedsData = 51071,
  kCliRegNeedsSeparator = 51072,
  kCliRegAllExcludesName = 51073,
  kCliRegUnknownType = 51074,  // %s = type
  kCliRegEmptyString = 51075,
  kCliRegNoNumber = 51076,     // %s = data, type name
  kCliRegOddDigits = 51077,
  kCliRegNotHex = 51078,       // %s = data
  kCliRegValueExists = 51079,  // %s = value name, key
  kCliRegDone = 51080,
  kCliRegRootNotDeletable = 51081,  // %s = root
  kCliRegDefaultName = 51082,  // "(Default)"
  kCliRegHiveSame = 51083,     // %s = file, %d = keys, values
  kCliRegHiveDiffers = 51084,  // %s = file, %d = line, %s = file's line, rewritten line

  // snapshot
  kCliSnapshotBrief = 51090,
  kCliSnapshotSynopsis = 51091,
  kCliSnapshotDescription = 51092,
  kCliSnapshotActionArgument = 51093,
  kCliSnapshotCounters = 51094,  // %d = directories, entries, INI files, keys, markers
  kCliSnapshotUnreadable = 51095,  // %s = reason
  kCliSnapshotPath = 51096,    // %s = path
  kCliNoSnapshot = 51097,      // %s = path
  kCliSnapshotAge = 51098,     // %s = age
  kCliSnapshotBanner = 51099,  // %s = banner
  kCliSnapshotIdentity = 51100,  // %s = identity
  kCliSnapshotSelection = 51101,  // %s = the selection's settings
  kCliSnapshotIgnored = 51102,  // %s = pattern
  kCliSnapshotScanned = 51103,  // %s = directory
  kCliSnapshotMachine = 51104,  // %s = machine
  kCliSnapshotNotRecorded = 51105,
  kCliSnapshotFits = 51106,
  kCliSnapshotDoesNotFit = 51107,  // %s = why
  kCliSnapshotNotDeleted = 51108,  // %s = path
  kCliAnsweredYes = 51109,     // a question answered by --yes
  kCliAnsweredOk = 51110,
  kCliNoTerminal = 51111,

  // analyze
  kCliAnalyzeBrief = 51120,
  kCliAnalyzeSynopsis = 51121,
  kCliAnalyzeDescription = 51122,
  kCliNameOption = 51123,
  kCliAnalyzeDbOption = 51124,
  kCliNameTaken = 51125,       // %s = name
  kCliNameQuestion = 51126,
  kCliNamePrompt = 51127,
  kCliNamePromptPreset = 51128,  // %s = the first suggestion
  kCliNameTooLong = 51129,     // %d = characters, %s = column, table, %d = column size
  kCliNoNameSource = 51130,    // %s = name file
  kCliRecorded = 51131,        // %d = number, %s = name, database
  kCliAnalyzeYesOption = 51132,

  // list, show, rename, delete
  kCliListBrief = 51140,
  kCliShowBrief = 51141,
  kCliRenameBrief = 51142,
  kCliDeleteBrief = 51143,
  kCliListSynopsis = 51144,
  kCliShowSynopsis = 51145,
  kCliRenameSynopsis = 51146,
  kCliDeleteSynopsis = 51147,
  kCliDatabaseDescription = 51148,
  kCliNewNameArgument = 51149,
  kCliNotInstallationNumber = 51150,  // %s = argument
  kCliNoSuchInstallation = 51151,  // %s = database, %d = number
  kCliDatabaseIsFolder = 51152,    // %s = path
  kCliNoDatabase = 51153,          // %s = path
  kCliNoFolderForDatabase = 51154, // %s = path, folder
  kCliDatabaseMade = 51155,        // %s = path
  kCliInstallationHeading = 51156, // %d = number, %s = name
  kCliDescriptionHeading = 51157,
  kCliAddedFiles = 51158,
  kCliDeletedFiles = 51159,
  kCliModifiedFiles = 51160,
  kCliAddedValues = 51161,
  kCliDeletedValues = 51162,
  kCliModifiedValues = 51163,
  kCliIniItems = 51164,
  kCliDirectory = 51165,
  kCliSizeLabel = 51166,
  kCliAttributesLabel = 51167,
  kCliDateLabel = 51168,
  kCliVersionLabel = 51169,
  kCliContentsRecorded = 51170,
  kCliKeyItself = 51171,
  kCliNoValue = 51172,
  kCliRenamed = 51173,         // %d = number, %s = old name, new name
  kCliDeleted = 51174,         // %d = number, %s = name
  kCliListDescription = 51175,
  kCliShowDescription = 51176,
  kCliRenameDescription = 51177,
  kCliDeleteDescription = 51178,

  // diff
  kCliDiffBrief = 51180,
  kCliDiffSynopsis = 51181,
  kCliDiffDescription = 51182,
  kCliDiffYesOption = 51183,
  kCliDiffNoSnapshot = 51184,  // %s = path
  kCliDiffNotWritten = 51185,
  kCliDiffCounters = 51186,    // %d = files added, deleted, modified; registry added, deleted, modified
  kCliBytes = 51187,           // %s = size

  // export-reg (texts of the registry export's block)
  kCliExportRegBrief = 50350,
  kCliExportRegSynopsis = 50351,
  kCliExportRegDescription = 50352,
  kCliExportRegFileArgument = 50353,
  kCliExportRegBeforeOption = 50354,
  kCliExportRegAfterOption = 50355,
  kCliExportRegCategoryOption = 50356,
  kCliExportRegRelocateOption = 50357,
  kCliExportRegBothStates = 50358,
  kCliExportRegBadCategory = 50359,  // %s = the value given

  // search (texts of the searches' block)
  kCliSearchBrief = 50420,
  kCliSearchSynopsis = 50421,
  kCliSearchDescription = 50422,
  kCliSearchTextOption = 50423,
  kCliSearchMatchOption = 50424,
  kCliSearchNameOption = 50425,
  kCliSearchSizeOption = 50426,
  kCliSearchDateOption = 50427,
  kCliSearchVersionOption = 50428,
  kCliSearchAttribOption = 50429,
  kCliSearchRegistryOption = 50430,
  kCliSearchIniOption = 50431,
  kCliSearchSavedOption = 50432,
  kCliSearchSaveOption = 50433,
  kCliSearchBadMatch = 50434,       // %s = the value given
  kCliSearchTextAlone = 50435,
  kCliSearchNoCriteria = 50436,
  kCliSearchBadComparison = 50437,  // %s = option, value
  kCliSearchBadAttrib = 50438,      // %s = the value given
  kCliSearchSavedAndSave = 50439,
  kCliSearchNoSuchSearch = 50440,   // %s = name, database

  // report
  kCliReportBrief = 50450,
  kCliReportSynopsis = 50451,
  kCliReportDescription = 50452,
  kCliReportFileArgument = 50453,
  kCliReportHtmlOption = 50454,
  kCliReportTextOption = 50455,
  kCliReportPdfOption = 50456,
  kCliReportCategoryOption = 50457,
  kCliReportSearchOption = 50458,
  kCliReportDelimiterOption = 50459,
  kCliReportQuoteOption = 50460,
  kCliReportHeadingsOption = 50461,
  kCliReportOneFormat = 50462,
  kCliReportBadCategory = 50463,    // %s = the value given
  kCliReportNoPdf = 50464,          // %s = why the PDF library could not be loaded
  kCliReportNumberOrSearch = 50465,
};

// The text of a number filled with the arguments (FormatString).
inline std::string CliString(CliText id, std::initializer_list<MsgArg> args = {}) { return FormatString(id, args); }
