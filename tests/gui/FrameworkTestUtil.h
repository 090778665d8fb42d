// A resource table built in a test ("test.dll") and an application object
// with scripted messages, for the framework's tests.
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <deque>
#include <string>
#include <vector>

#include "framework/Application.h"
#include "framework/Resources.h"
#include "platform/Resources.h"
#include "talk/Messages.h"

// Resources added one by one, then put in front of the program's as the
// language library "test.dll" for the fixture's lifetime.
class CTestResources {
 public:
  ~CTestResources() { CResources::Get().SetLanguageTable(nullptr); }
  void Add(uint32_t type, uint32_t id, std::string bytes) {
    m_bytes.push_back(std::move(bytes));
    m_entries.push_back({type, id, uint32_t(m_bytes.back().size()),
                         reinterpret_cast<const unsigned char*>(m_bytes.back().data())});
  }
  // Attaches what was added and makes it the language library's table.
  void Install() {
    m_header = {RESOURCE_TABLE_MAGIC, RESOURCE_TABLE_VERSION, uint32_t(m_entries.size()), m_entries.data()};
    Status s = m_table.Attach(&m_header, "test.dll");
    ASSERT_TRUE(s) << s.Message();
    CResources::Get().SetLanguageTable(&m_table, "test.dll");
  }

  // A PNG image of one colour; with frames, an animation strip of them.
  static std::string Png(int width, int height, QColor color, int frames = 0, int interval = 50) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    if (frames) {
      image.setText("Frames", QString::number(frames));
      image.setText("Interval", QString::number(interval));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
  }
  // A dialog form: a QWidget named by number with the given children.
  static std::string Form(uint32_t id, const std::string& title, const std::string& children) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\"><widget class=\"QWidget\" name=\"" +
           std::to_string(id) + "\"><property name=\"windowTitle\"><string>" + title +
           "</string></property><layout class=\"QVBoxLayout\" name=\"l\">" + children + "</layout></widget></ui>\n";
  }
  static std::string Button(uint32_t id, const std::string& text) {
    return "<item><widget class=\"QPushButton\" name=\"" + std::to_string(id) +
           "\"><property name=\"text\"><string>" + text + "</string></property></widget></item>";
  }

 private:
  std::deque<std::string> m_bytes;  // stable addresses
  std::vector<ResourceEntry> m_entries;
  ResourceTableHeader m_header{};
  CResourceTable m_table;
};

// An application object whose messages are scripted.
class CTestApplication : public CApplication {
 public:
  CTestApplication() { SetMessages(&m_messages); }
  bool InitInstance() override { return true; }
  CScriptedMessageBox& Scripted() { return m_messages; }
  // Registers a command of the application, the last target of routing.
  void Handle(uint32_t id, Handler handler) { OnCommand(id, std::move(handler)); }

 private:
  CScriptedMessageBox m_messages;
};
