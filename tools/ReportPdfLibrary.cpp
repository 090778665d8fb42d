/*
 * Prints a report table to PDF through a library loaded at run time. It loads the library, finds
 * its print and free functions, flattens the table into C arrays, and copies the returned bytes
 * into pdf.
 */
#include "tools/ReportPdfLibrary.h"

#include "browser/pdf/ReportPdf.h"
#include "platform/Library.h"

Status WriteReportPdf(const CReportTable& table, std::string& pdf, int& pages) {
  CLibrary library;
  if (Status s = library.Load(kReportPdfLibraryFileName); !s) return Status::NotFound(s.Message());
  decltype(&SentrackReportPdf) print = nullptr;
  decltype(&SentrackFreePdf) release = nullptr;
  if (Status s = library.FindFunction("SentrackReportPdf", print); !s) return Status::NotFound(s.Message());
  if (Status s = library.FindFunction("SentrackFreePdf", release); !s) return Status::NotFound(s.Message());

  std::vector<const char*> headings, cells;
  std::vector<int> align;
  for (size_t c = 0; c < table.headings.size(); ++c) {
    headings.push_back(table.headings[c].c_str());
    align.push_back(c < table.align.size() ? int(table.align[c]) : 0);
  }
  for (const auto& row : table.rows) {
    // Every row gives exactly one cell per heading, empty where the row is short and cut where it
    // is long, so cells holds rows times columns in row order.
    for (size_t c = 0; c < table.headings.size(); ++c) cells.push_back(c < row.size() ? row[c].c_str() : "");
  }
  const SentrackPdfTable t{int(headings.size()), int(table.rows.size()), headings.data(), align.data(), cells.data()};
  char* bytes = nullptr;
  size_t size = 0;
  char error[512] = "";
  if (print(&t, &bytes, &size, &pages, error, sizeof error) != 0) return Status::IOError(error);
  pdf.assign(bytes, size);
  // The bytes belong to the library, so they are copied first and then handed back to its own free
  // function.
  release(bytes);
  return Status::Ok();
}
