// Helpers of the window tests: a temporary machine with the program's
// folders inside it, answering modal windows, and grabbing windows to PNG
// files for a look (in $SENTRACK_GRAB_DIR, default /tmp/sentrack-grabs;
// never in the source tree).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

#include "framework/Resources.h"
#include "tools/LanguageLibrary.h"
#include "framework/Application.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "settings/Settings.h"
#include "tests/engine/CoreTestUtil.h"
#include "talk/Messages.h"

// A machine for one test: a fresh prefix named by WINEPREFIX, with HOME,
// the XDG folders and the lock folder inside the temporary directory.
class CGuiTestMachine {
 public:
  CGuiTestMachine() {
    m_env.Set("HOME", m_prefix.Dir() / "home");
    m_env.Set("XDG_DATA_HOME", m_prefix.Dir() / "data");
    m_env.Set("XDG_CONFIG_HOME", m_prefix.Dir() / "config");
    m_env.Set("XDG_RUNTIME_DIR", m_prefix.Dir() / "run");
    m_env.Set("WINEPREFIX", m_prefix.Prefix().Root());
    MakeHostDirs(m_prefix.Dir() / "run");
    // A user who has seen the start-up help: its question would wait for an
    // answer in every test (the help's own test turns it on).
    WithSettings([](CSettings& s) { ASSERT_TRUE(s.SetShowHelpOnStartup(false)); });
  }
  const CPrefix& Prefix() const { return m_prefix.Prefix(); }
  std::string Root() const { return m_prefix.Prefix().Root(); }
  std::string Host(const std::string& relative) const { return m_prefix.Host(relative); }
  const CTempDir& Dir() const { return m_prefix.Dir(); }

  // Changes settings before the program starts (its own registry object,
  // written to the hives at once).
  void WithSettings(const std::function<void(CSettings&)>& change) {
    CRegistry registry;
    ASSERT_TRUE(CRegistry::Open(m_prefix.Prefix(), registry));
    CSettings settings(registry);
    change(settings);
    ASSERT_TRUE(registry.Flush());
  }
  // A selection that takes a snapshot of the files of C:\Test only (made
  // empty when missing).
  void SelectTestFolder() {
    MakeHostDirs(Host("drive_c/Test"));
    WithSettings([](CSettings& s) {
      ASSERT_TRUE(s.SetScanFiles(true));
      ASSERT_TRUE(s.SetAllFixedDisks(false));
      ASSERT_TRUE(s.SetFileScanDir(0, "C:\\Test"));
      ASSERT_TRUE(s.SetScanIni(false));
      ASSERT_TRUE(s.SetRegistryToScan(""));
    });
  }
  // A selection that takes a snapshot of nothing, quickly.
  void SelectNothing() {
    WithSettings([](CSettings& s) {
      ASSERT_TRUE(s.SetScanFiles(false));
      ASSERT_TRUE(s.SetScanIni(false));
      ASSERT_TRUE(s.SetRegistryToScan(""));
    });
  }

 private:
  CEnvGuard m_env;
  CTestPrefix m_prefix;
};

// Runs answer on the next modal window once it is shown (a message box or
// dialog of the code under test), polling for it every 10 ms. A test fails
// when none appears in time: the question it meant to answer was never asked
// (and one asked later would wait for an answer until the test's timeout).
inline void AnswerNextModal(std::function<void(QWidget*)> answer, int tries = 500) {
  QTimer::singleShot(10, [answer, tries] {
    if (QWidget* modal = QApplication::activeModalWidget()) answer(modal);
    else if (tries > 0) AnswerNextModal(answer, tries - 1);
    else ADD_FAILURE() << "no modal window appeared to be answered";
  });
}

// A language library in use for one test, its texts and resources given
// back when the test ends.
class CTestLanguage {
 public:
  ~CTestLanguage() {
    CResources::Get().SetLanguageTable(nullptr);
    SetTextSource({});
  }
  void Use(const char* library) {
    if (!m_library.Load(library)) {
      ADD_FAILURE() << "cannot load " << library;
      return;
    }
    SetTextSource(m_library.AsTextSource());
    CResources::Get().SetLanguageTable(&m_library.Resources(), m_library.FileName());
  }

 private:
  CLanguageLibrary m_library;
};

// Saves a picture of the widget for a person to look at.
inline void GrabToFile(QWidget* widget, const std::string& name) {
  std::string dir = GetEnv("SENTRACK_GRAB_DIR");
  if (dir.empty()) dir = "/tmp/sentrack-grabs";
  QDir().mkpath(QString::fromStdString(dir));
  QApplication::processEvents();
  widget->grab().save(QString::fromStdString(dir + "/" + name + ".png"));
}

// The visible top-level windows now.
inline int VisibleWindows() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) ++n;
  return n;
}
