/*
 * Exports C entry points that print a plain C table into an in-memory PDF with Qt. The arguments
 * are checked, a QGuiApplication is made sure of, and the table is copied into a CReportTable.
 * PaintTable then draws it through a QPdfWriter into a QBuffer, and the bytes go back in malloc'd
 * memory that SentrackFreePdf releases. Every failure writes a reason through SetError and returns
 * 1.
 */
#include "browser/pdf/ReportPdf.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPdfWriter>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "browser/Report.h"
#include "browser/gui/ReportCommands.h"

namespace {

// Fonts need a GUI application; a terminal has no screen, so Qt draws off
// screen unless told otherwise.
bool EnsureApplication() {
  // An existing non-GUI application cannot be replaced, so it counts as failure.
  if (QCoreApplication::instance()) return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  // Only set when the caller chose no platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static because QGuiApplication keeps referring to argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "sentrack-cli";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(argc, argv);
  return app != nullptr;
}

void SetError(char* error, size_t size, const char* text) {
  if (!error || size == 0) return;
  // A longer text is cut to size − 1 bytes and always ends in a terminator.
  std::strncpy(error, text, size - 1);
  error[size - 1] = '\0';
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int SentrackReportPdf(const SentrackPdfTable* t, char** pdf, size_t* size, int* pages, char* error,
                                 size_t errorSize) {
  if (!t || !pdf || !size || t->columns < 0 || t->rows < 0) {
    SetError(error, errorSize, "no table");
    return 1;
  }
  if (!EnsureApplication()) {
    SetError(error, errorSize, "Qt's GUI application could not start");
    return 1;
  }
  CReportTable table;
  for (int c = 0; c < t->columns; ++c) {
    table.headings.emplace_back(t->headings[c] ? t->headings[c] : "");
    // Any value other than 1 or 2 becomes left; a null align array makes every column left.
    table.align.push_back(t->align ? EReportAlign(t->align[c] == 1 ? 1 : t->align[c] == 2 ? 2 : 0) : EReportAlign::kLeft);
  }
  for (int r = 0; r < t->rows; ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < t->columns; ++c) {
      // Cells are row-major: with 3 columns, row 2 and column 1 sit at index 7.
      const char* cell = t->cells[size_t(r) * size_t(t->columns) + size_t(c)];
      row.emplace_back(cell ? cell : "");
    }
    table.rows.push_back(std::move(row));
  }
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  int painted = 0;
  {
    // The writer's scope ends before the buffer is read, so the writer is finished with it first.
    QPdfWriter writer(&buffer);
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("Sentrack 2.5c"));
    painted = PaintTable(writer, table, CPrintAppearance::Defaults(SystemColors{}));
  }
  // Zero painted pages is treated as a failed document.
  if (painted == 0) {
    SetError(error, errorSize, "Qt could not paint the PDF document");
    return 1;
  }
  const QByteArray bytes = buffer.data();
  *pdf = static_cast<char*>(std::malloc(size_t(bytes.size())));
  if (!*pdf) {
    SetError(error, errorSize, "out of memory");
    return 1;
  }
  std::memcpy(*pdf, bytes.constData(), size_t(bytes.size()));
  *size = size_t(bytes.size());
  if (pages) *pages = painted;
  return 0;
}

extern "C" __attribute__((visibility("default"))) void SentrackFreePdf(char* pdf) { std::free(pdf); }
