// Rich text as the install database keeps descriptions (install.longdescr):
// RTF, read into a small document model that the description editor shows
// and written back from it. doc/rich-text.md lists the subset.
//
// The reader takes what this program writes and what older programs left:
// unknown control words are skipped, unknown groups keep their text, the
// known non-text destinations (font and colour tables, style sheet,
// document information, pictures, ...) and ignorable destinations ({\* ...})
// are dropped. A text that is not RTF at all (a description typed into the
// database, a summary stored as plain text) reads as plain paragraphs: no
// text is ever lost, and the Status says what was found.
//
// The writer emits 7-bit ASCII RTF (other characters as \uN?) that the
// reader reads back into an equal model. No window system is involved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Status.h"

// A colour as red, green and blue.
struct CRichColor {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const CRichColor&) const = default;
};

// The default size of text: 12 points, in the half points RTF counts.
constexpr int kRtfDefaultHalfPoints = 24;

// A piece of a paragraph with one format. The text is UTF-8; a tab is '\t'
// and a line break inside the paragraph is U+2028 (the line separator).
struct CRichRun {
  std::string text;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int halfPoints = kRtfDefaultHalfPoints;
  // False: the automatic (default) colour.
  bool hasColor = false;
  CRichColor color;
  // The font's name; empty for the default font.
  std::string font;

  // True when both carry the same format (the texts may differ).
  bool SameFormat(const CRichRun& other) const;
  bool operator==(const CRichRun&) const = default;
};

struct CRichParagraph {
  std::vector<CRichRun> runs;
  bool operator==(const CRichParagraph&) const = default;
  // The paragraph's text without formats.
  std::string PlainText() const;
};

struct CRichDocument {
  std::vector<CRichParagraph> paragraphs;
  bool operator==(const CRichDocument&) const = default;
  // The text without formats, paragraphs ended by '\n'.
  std::string PlainText() const;
  // Joins neighbouring runs of one format and drops empty runs, as the
  // reader delivers them.
  void Normalize();
};

// The line separator (U+2028) that stands for \line in a run's text.
inline constexpr char kRtfLineBreak[] = "\xE2\x80\xA8";

// Reads text into doc (which is replaced). Ok for RTF read to its end.
// InvalidArgument, naming the offset, when the text is no RTF (it does not
// begin with "{\rtf"): doc then holds the text as plain paragraphs (split at
// line ends, tabs kept; bytes that are not UTF-8 read as Windows-1252).
// Corruption, naming the offset, for RTF that is damaged (a group never
// closed, a closing brace too many, text after the end): doc holds every
// text that could be read.
Status ReadRtf(std::string_view text, CRichDocument& doc);

// The RTF text of doc: pure 7-bit ASCII, one line per paragraph.
std::string WriteRtf(const CRichDocument& doc);

// The envelope of a plain text as edit items keep it: the fixed header
// (Times New Roman, black, tab stops every 360 twips, 10 points), the text
// with tabs as \tab, line feeds as \par, carriage returns dropped, \ { }
// escaped and other characters as \uN? (bytes that are not UTF-8 as \'xx),
// and the trailer "\n\par }".
std::string RtfEnvelope(std::string_view plainText);
