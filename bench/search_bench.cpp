// Search and report benchmark: an installation of 100,000 added files.
//   search:  a saved search on the file name over every installation,
//            against reading the same all-files list alone (the search
//            reads it too); target at most 1.5 times the list.
//   reports: the HTML page and the delimited text of the list, against
//            reading it; targets at most 3.0 times the list for the page
//            (every cell carries its font tags: some ten times the bytes of
//            the text) and at most 1.0 for the text.
// Usage: search_bench [files]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DelvaneObjects/InstallContainer.h"
#include "bench/BenchInstallDatabase.h"
#include "bench/BenchUtil.h"
#include "browser/Categories.h"
#include "browser/InstallationTree.h"
#include "browser/Report.h"
#include "database/DelvaneDBDoc.h"
#include "engine/FileRecord.h"
#include "platform/HostFile.h"

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  char dirTemplate[] = "/tmp/search-bench-XXXXXX";
  if (!mkdtemp(dirTemplate)) Die("cannot make a temporary directory");
  const std::string dir = dirTemplate;
  const std::string path = dir + "/bench.dvc";

  CScriptedMessageBox messages;
  CDelvaneDBDoc doc(messages);
  MakeBenchInstallDatabase(doc, path, files,
                           [](int i) { return "Datei" + std::to_string(i) + (i % 10 ? ".dll" : ".EXE"); });
  CSearchCriteria criteria;
  criteria.name = "exe";
  criteria.findAll = false;
  criteria.fileNameType = ETextMatch::kEndingWith;
  criteria.fileNameValue = ".exe";

  double list = 1e9, search = 1e9, html = 1e9, text = 1e9;
  size_t matches = 0, htmlBytes = 0, textBytes = 0;
  for (int run = 0; run < 3; ++run) {
    CInstallationTree tree(doc);
    tree.Rebuild();
    auto* install = static_cast<CInstallContainer*>(tree.Root().GetChild(0));
    double start = Now();
    CAllFilesContainer all(*install);
    Check(all.LoadAll());
    list = std::min(list, Now() - start);

    start = Now();
    CSearch found(doc, criteria);
    Check(found.Run(tree.Installations()));
    search = std::min(search, Now() - start);
    matches = found.GetRowCount();

    const CReportTable table = ReportTableOf(all, CListFormat{});
    start = Now();
    htmlBytes = HtmlReport(table, CPrintAppearance::Defaults(SystemColors{}), {"bench", "Sentrack", "bench.dvc", "x"}).size();
    html = std::min(html, Now() - start);
    start = Now();
    textBytes = TextReport(table, CTextExportOptions{}).size();
    text = std::min(text, Now() - start);
  }
  if (matches != size_t(files / 10)) Die("found " + std::to_string(matches) + " matches");
  if (htmlBytes == 0 || textBytes == 0) Die("the reports are empty");

  std::printf("search and reports over %d added files (best of 3)\n", files);
  std::printf("  all-files list read               %8.1f ms\n", list * 1000);
  std::printf("  search on the name (%zu matches) %8.1f ms   ratio %5.2f   target <= 1.50\n", matches, search * 1000,
              search / list);
  std::printf("  HTML report of the list (%3zu MB)  %8.1f ms   ratio %5.2f   target <= 3.00\n", htmlBytes >> 20,
              html * 1000, html / list);
  std::printf("  text report of the list (%3zu MB)  %8.1f ms   ratio %5.2f   target <= 1.00\n", textBytes >> 20,
              text * 1000, text / list);
  RemoveHostTree(dir);
  return 0;
}
