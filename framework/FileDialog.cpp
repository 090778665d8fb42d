#include "framework/FileDialog.h"

#include <QFileDialog>

#include "framework/Dialog.h"

CFileDialog::CFileDialog(bool open, const QString& defaultExt, const QString& fileName, const QString& filter,
                         QWidget* parent)
    : m_dialog(std::make_unique<QFileDialog>(parent)) {
  // Qt's own dialog looks and answers the same on every desktop, also with
  // no desktop at all.
  m_dialog->setOption(QFileDialog::DontUseNativeDialog);
  m_dialog->setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  m_dialog->setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!defaultExt.isEmpty()) m_dialog->setDefaultSuffix(defaultExt);
  QStringList filters = ConvertFilter(filter);
  if (!filters.isEmpty()) m_dialog->setNameFilters(filters);
  if (!fileName.isEmpty()) m_dialog->selectFile(fileName);
}

CFileDialog::~CFileDialog() = default;

void CFileDialog::SetTitle(const QString& title) { m_dialog->setWindowTitle(title); }

void CFileDialog::SetInitialDir(const QString& hostDir) { m_dialog->setDirectory(hostDir); }

int CFileDialog::DoModal() {
  m_path.clear();
  if (m_dialog->exec() != QDialog::Accepted || m_dialog->selectedFiles().isEmpty()) return kIdCancel;
  m_path = m_dialog->selectedFiles().first();
  return kIdOk;
}

QStringList CFileDialog::ConvertFilter(const QString& filter) {
  QStringList parts = filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i].trimmed();
    if (name.isEmpty()) break;
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& p : patterns) {
      p = p.trimmed();
      if (p == "*.*") p = "*";
    }
    if (patterns.isEmpty()) continue;
    // Qt reads the patterns from the last parentheses of a filter; a name
    // that shows them already keeps its text in front.
    QString base = name.contains('(') ? name.left(name.lastIndexOf('(')).trimmed() : name;
    out << base + " (" + patterns.join(' ') + ")";
  }
  return out;
}
