// The document of the document/view scheme: the data behind one or more
// views, opened from a file by its document template (DocTemplate.h). It
// knows its file, its title and its views, and tells the views when it
// changed. The template owns it; it ends when its last view's window closes.
#pragma once

#include <string>
#include <vector>

#include "framework/CmdTarget.h"

class CDocTemplate;
class CView;

class CDocument : public CCmdTarget {
 public:
  CDocument() = default;
  ~CDocument() override;
  CDocument(const CDocument&) = delete;
  CDocument& operator=(const CDocument&) = delete;

  // Opens the file at the host path. False, after telling the user why,
  // when it cannot; the template then discards the document.
  virtual bool OnOpenDocument(const std::string& path) = 0;
  // Sets up a new, empty document; false when that is not possible.
  virtual bool OnNewDocument() { return true; }
  // Runs before the document is closed; the default does nothing.
  virtual void OnCloseDocument() {}

  // The file (host path); empty for a new document.
  const std::string& GetPathName() const { return m_path; }
  // Sets the file and, unless a title was set, the title (its file name).
  void SetPathName(const std::string& path);
  const std::string& GetTitle() const { return m_title; }
  void SetTitle(const std::string& title);

  // Every view of the document, in the order they were added.
  const std::vector<CView*>& Views() const { return m_views; }
  void AddView(CView* view);
  void RemoveView(CView* view);
  // Tells every view but sender that the document changed.
  void UpdateAllViews(CView* sender, long hint = 0);

  CDocTemplate* GetDocTemplate() const { return m_template; }

 private:
  friend class CDocTemplate;
  std::string m_path;
  std::string m_title;
  std::vector<CView*> m_views;
  CDocTemplate* m_template = nullptr;
};
