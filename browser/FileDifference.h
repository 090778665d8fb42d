// The difference of a modified text file whose contents before and after
// the installation are stored (table FileDetail, doc/database-format.md):
// finding the stored contents of one file, splitting them into lines and
// aligning the lines of before and after for the difference window
// (browser/gui/FileDifferenceDialog.h), which shows one entry per aligned
// line on each side, coloured by its status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

class CDelvaneDBDoc;

// What an entry of the aligned lists stands for; the window colours it.
enum class LineStatus : uint8_t {
  kSame = 0,        // the line is on both sides (white)
  kBeforeOnly = 1,  // the line is only in the file before (red)
  kAfterOnly = 2,   // the line is only in the file after (green)
  kFiller = 3,      // an empty entry opposite a line of the other side (light grey)
};

// One entry of an aligned list: its status and the index of its line in
// the lines of its side, -1 for a filler.
struct CAlignedLine {
  LineStatus status = LineStatus::kFiller;
  int32_t line = -1;

  bool operator==(const CAlignedLine&) const = default;
};

// The two lists side by side: entry n of before stands beside entry n of
// after, so both hold the same number of entries.
struct CLineAlignment {
  std::vector<CAlignedLine> before;
  std::vector<CAlignedLine> after;
};

// The lines of a stored text: split at every line feed, a carriage return
// before a line feed dropped with it (Windows line ends), a line feed at the
// very end ending the last line rather than starting an empty one. Lines
// are whole, however long. The empty text has no lines.
std::vector<std::string> SplitLines(std::string_view text);

// Aligns the lines of before (A) and after (B), walking both from the start
// with positions i and j:
//  1. A[i] equals B[j] (exactly): both are shown beside each other (kSame);
//  2. else, when B[j] comes later in A (first at k): A[i..k-1] are lines
//     only before, each opposite a filler; i = k;
//  3. else, when A[i] comes later in B (first at k): B[j..k-1] are lines
//     only after, each opposite a filler; j = k;
//  4. else A[i] is shown only before and then B[j] only after, each
//     opposite a filler; both advance.
// What remains of A once B is used up is shown as in 2, what remains of B
// as in 3. A file whose lines all stay, in order, with lines inserted shows
// therefore nothing red: its insertions are green with fillers before them.
// The searches for later lines remember where they stand, so the alignment
// takes time in proportion to the lines, not their square.
CLineAlignment AlignLines(const std::vector<std::string>& before, const std::vector<std::string>& after);

// A stored text as UTF-8 for the window: UTF-8 stays as it is; anything else
// is taken as Windows-1252 (the code page of the file's locale, in which
// Windows programs wrote their text files) and converted.
std::string DecodeStoredText(std::string_view bytes);

// The stored contents of one modified file.
struct CFileDifference {
  std::string path;    // the file's full path, as the file lists show it
  std::string before;  // the contents before the installation, as stored
  std::string after;   // ... and after
  // The row carries no directory (written before files had one): it was
  // taken because no other modified file of the installation with stored
  // contents bears the name.
  bool matchedByName = false;
};

// Reads the stored contents of the modified file fileName in the directory
// directoryKey (a key of FileParentDirectories) of installation instnum.
// Every value reaches the query as a bound value. The FileDetail row of the
// same installation, directory and name (names compared ignoring letter
// case, as Windows compares them) is taken; a row without a directory is
// taken when the name is unique among the installation's modified files with
// stored contents (updated_files with file_detail_exists 1) and that file is
// this one. Fails with
//  - kNotFound and text 50330 when no contents are stored for the file;
//  - kNotSupported and text 50331 when only rows without a directory are
//    there and several modified files of that name have stored contents;
//  - the reason after text 50146 with the path when the row cannot be read
//    (a damaged file);
//  - kInvalidArgument when no database is open.
// The contents are read from the database as they are stored: no copy of
// them is written anywhere.
Status LoadFileDifference(CDelvaneDBDoc& doc, int32_t instnum, int32_t directoryKey, std::string_view fileName,
                          CFileDifference& out);
