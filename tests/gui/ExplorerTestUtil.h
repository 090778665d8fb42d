// The window program opened on a database of the sample installations
// (tests/browser/BrowserTestUtil.h), for the tests of its explorer window.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QTreeView>

#include "browser/gui/DelvaneTreeView.h"
#include "browser/gui/TreeModel.h"
#include "framework/DocTemplate.h"
#include "framework/Document.h"
#include "shell/SentrackApp.h"
#include "tests/browser/BrowserTestUtil.h"

// Records the sample installations into a new database at path, starts the
// program on it with messages as its message box, and finds the database's
// explorer window (view). Use with ASSERT_NO_FATAL_FAILURE.
inline void OpenSampleExplorer(const std::string& path, CScriptedMessageBox& messages,
                               std::unique_ptr<CSentrackApp>& app, CDelvaneTreeView*& view) {
  {
    CScriptedMessageBox recording;
    CDelvaneDBDoc doc(recording);
    ASSERT_TRUE(doc.CreateNewDatabase(path));
    RecordSampleInstallations(doc);
  }
  app = std::make_unique<CSentrackApp>(std::vector<std::string>{path});
  app->SetMessages(&messages);
  ASSERT_TRUE(app->InitInstance());
  CDocument* doc = app->DatabaseTemplate()->Documents()[0].get();
  ASSERT_EQ(doc->GetPathName(), path);
  view = dynamic_cast<CDelvaneTreeView*>(doc->Views().at(0));
  ASSERT_TRUE(view);
}

// The row of the item with that path of labels in the window's tree,
// expanding on the way; invalid (and the test failed) when there is none.
inline QModelIndex FindRow(CDelvaneTreeView* view, const std::vector<std::string>& labels) {
  CTreeModel* model = view->Model();
  QModelIndex parent;
  for (const std::string& label : labels) {
    if (parent.isValid()) view->Tree()->expand(parent);
    QModelIndex found;
    for (int row = 0; row < model->rowCount(parent); ++row) {
      QModelIndex index = model->index(row, 0, parent);
      if (index.data().toString().toStdString() == label) found = index;
    }
    if (!found.isValid()) {
      ADD_FAILURE() << "no row " << label;
      return {};
    }
    parent = found;
  }
  return parent;
}
