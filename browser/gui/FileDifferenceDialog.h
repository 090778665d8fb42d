// The difference window of a modified text file (dialog 102): the file
// before the installation in list 1001 ("Vor"), after it in list 1002
// ("Nach"), one entry per aligned line (browser/FileDifference.h), each
// coloured by its status: white on both sides, red only before, green only
// after, light grey a filler; the text is black. Lines are whole; a line too
// long to draw ends in an ellipsis and a line wider than what the list shows
// of it is shown whole in its tooltip. Each list scrolls sideways to its
// widest line, scrolling one list up or down scrolls the other to the same
// top line, and the two share the width equally. The caption is text 50145
// and the file's path; the window opens maximised.
#pragma once

#include <QListView>

#include <cstdint>
#include <string>

#include "browser/FileDifference.h"
#include "framework/Dialog.h"

class CDelvaneDBDoc;
class IMessageBox;

class CFileDifferenceDialog : public CDialog {
 public:
  // Control numbers of dialog 102.
  static constexpr uint32_t kDialogId = 102;
  static constexpr uint32_t kBeforeList = 1001;
  static constexpr uint32_t kAfterList = 1002;
  // The most characters of a line drawn in a list; the tooltip has them all.
  static constexpr int kMostShownCharacters = 4000;

  explicit CFileDifferenceDialog(QWidget* parent = nullptr);

  // Loads the form and shows the difference in it: lines split, aligned and
  // put into both lists, the caption set. Fails, naming the dialog, when the
  // form cannot be loaded or lacks one of its lists.
  Status Fill(const CFileDifference& difference);

  QListView* BeforeList() const { return Item<QListView>(kBeforeList); }
  QListView* AfterList() const { return Item<QListView>(kAfterList); }

 private:
  bool m_scrollingTogether = false;
};

// Shows the difference window of the modified file fileName in directory
// directoryKey of installation instnum, modally, once its stored contents
// are read (LoadFileDifference). Why it cannot be shown (no stored contents,
// contents that cannot be matched to one file, a row that cannot be read,
// a missing dialog) is told through messages instead. Meant for a double
// click on a modified-file row whose file_detail_exists is 1.
void ShowFileDifference(QWidget* parent, CDelvaneDBDoc& doc, int32_t instnum, int32_t directoryKey,
                        const std::string& fileName, IMessageBox& messages);
