// The binding of the PDF library (libsentrack-pdf.so, browser/pdf/
// ReportPdf.h), which prints a list with Qt for sentrack-cli: loaded beside
// the program when a PDF is asked for.
#pragma once

#include <string>

#include "browser/Report.h"
#include "platform/Status.h"

// The library's file name.
inline constexpr char kReportPdfLibraryFileName[] = "libsentrack-pdf.so";

// The table printed as a PDF document into pdf (its pages in pages).
// NotFound when the library or the window libraries it needs cannot be
// loaded (the reason says which); IOError when printing fails.
Status WriteReportPdf(const CReportTable& table, std::string& pdf, int& pages);
