// A document template: which document class, view class and child window
// belong together for one kind of file (the install databases), with the
// describing string of its resource number ("\nname\nnew name\nfilter
// name\n.ext"). It opens files into documents, keeps the documents open and
// shows each in a child window of the main frame.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDocument;
class CMDIChildWnd;
class CMDIFrameWnd;
class CView;

class CDocTemplate {
 public:
  using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
  using ViewFactory = std::function<CView*()>;
  using FrameFactory = std::function<CMDIChildWnd*()>;

  // frame makes the child window; without one a plain CMDIChildWnd is used.
  CDocTemplate(uint32_t resourceId, DocumentFactory document, ViewFactory view, FrameFactory frame = {});
  ~CDocTemplate();
  CDocTemplate(const CDocTemplate&) = delete;
  CDocTemplate& operator=(const CDocTemplate&) = delete;

  uint32_t ResourceId() const { return m_resourceId; }
  // The main frame whose client area shows the windows (set when the
  // template is added to it).
  void SetFrame(CMDIFrameWnd* frame) { m_frame = frame; }

  // Opens the file at the host path into a new document and window; when a
  // document of this template already has that file, its window is
  // activated instead. Null when the document could not open the file.
  CDocument* OpenDocumentFile(const std::string& path);
  // A new, empty document in a new window; null when it cannot be made.
  CDocument* OpenNewDocument();
  // Closes the document's windows and the document.
  void CloseDocument(CDocument* document);
  // Closes every document.
  void CloseAllDocuments();
  const std::vector<std::unique_ptr<CDocument>>& Documents() const { return m_documents; }
  // The document of this template that has the file, or null.
  CDocument* FindDocument(const std::string& path) const;

  // Parts of the describing string: 1 document name, 2 name for new
  // documents, 3 filter name, 4 extension (".dvc"); empty when missing.
  QString DescriptionPart(int index) const;
  // The file-dialog filter of this kind of file ("Name (*.dvc)").
  QString FileFilter() const;

 private:
  CMDIChildWnd* CreateWindowFor(CDocument* document);

  uint32_t m_resourceId;
  DocumentFactory m_makeDocument;
  ViewFactory m_makeView;
  FrameFactory m_makeFrame;
  CMDIFrameWnd* m_frame = nullptr;
  std::vector<std::unique_ptr<CDocument>> m_documents;
};
