// Choosing a file to open or to save. Filters are written as the resources
// write them: pairs of "name|patterns" ended by "||", patterns separated by
// ";" ("Installationsdatenbanken (*.dvc)|*.dvc|Alle Dateien (*.*)|*.*||").
// Paths are host paths.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QFileDialog;
class QWidget;

class CFileDialog {
 public:
  // open: an open dialog, else a save dialog, which asks before replacing a
  // file. defaultExt ("dvc") is added to a name typed without one.
  CFileDialog(bool open, const QString& defaultExt, const QString& fileName, const QString& filter,
              QWidget* parent = nullptr);
  ~CFileDialog();

  void SetTitle(const QString& title);
  // The folder shown first (host path).
  void SetInitialDir(const QString& hostDir);
  // Shows the dialog: kIdOk (1) with a file chosen, else kIdCancel (2).
  int DoModal();
  // The chosen file's host path; empty before a file was chosen.
  QString GetPathName() const { return m_path; }
  // The dialog itself, for tests that answer it.
  QFileDialog* Dialog() const { return m_dialog.get(); }

  // The filters of Qt's file dialog for a filter text; "*.*" becomes "*".
  static QStringList ConvertFilter(const QString& filter);

 private:
  std::unique_ptr<QFileDialog> m_dialog;
  QString m_path;
};
