/* The PDF library of sentrack-cli (libsentrack-pdf.so): a list printed
   into a PDF document with Qt, as the window program prints it, for a
   terminal program that does not link the window libraries. It is loaded
   at run time (tools/ReportPdfLibrary.h); where it or Qt is missing the
   terminal says so. Plain C, so that the binding needs no C++ ABI. */
#ifndef SENTRACK_REPORT_PDF_H
#define SENTRACK_REPORT_PDF_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A list: its headings and alignments (0 left, 1 right, 2 centre), and its
   cells row by row, UTF-8. */
typedef struct SentrackPdfTable {
  int columns;
  int rows;
  const char* const* headings; /* columns texts */
  const int* align;            /* columns values */
  const char* const* cells;    /* rows * columns texts */
} SentrackPdfTable;

/* Prints the table on A4 pages with the appearance of a freshly shown list;
   *pdf receives the document (free it with SentrackFreePdf), *size its
   bytes, *pages the number of pages. 0 on success; else non-zero with a
   reason in error (UTF-8, cut to errorSize bytes). */
int SentrackReportPdf(const SentrackPdfTable* table, char** pdf, size_t* size, int* pages, char* error,
                      size_t errorSize);
void SentrackFreePdf(char* pdf);

#ifdef __cplusplus
}
#endif

#endif
