// The result of an operation that can fail: a code and a message that can be
// shown to the user as it stands (it names the file or key concerned).
//
// A failure is told to the user once. Code that shows it where it is
// noticed (a message box with more to say than the message) returns it
// AsShown(); whoever reports failures at the end tells only those that
// were not WasShown().
#pragma once

#include <string>
#include <string_view>
#include <utility>

class Status {
 public:
  enum class Code { kOk, kNotFound, kAccessDenied, kAlreadyExists, kInvalidArgument,
                    kCorruption, kNotSupported, kIOError, kDiskFull, kBusy, kCancelled };

  Status() = default;
  static Status Ok() { return Status(); }
  static Status NotFound(std::string msg) { return Status(Code::kNotFound, std::move(msg)); }
  static Status AccessDenied(std::string msg) { return Status(Code::kAccessDenied, std::move(msg)); }
  static Status AlreadyExists(std::string msg) { return Status(Code::kAlreadyExists, std::move(msg)); }
  static Status InvalidArgument(std::string msg) { return Status(Code::kInvalidArgument, std::move(msg)); }
  static Status Corruption(std::string msg) { return Status(Code::kCorruption, std::move(msg)); }
  static Status NotSupported(std::string msg) { return Status(Code::kNotSupported, std::move(msg)); }
  static Status IOError(std::string msg) { return Status(Code::kIOError, std::move(msg)); }
  static Status DiskFull(std::string msg) { return Status(Code::kDiskFull, std::move(msg)); }
  static Status Busy(std::string msg) { return Status(Code::kBusy, std::move(msg)); }
  static Status Cancelled(std::string msg) { return Status(Code::kCancelled, std::move(msg)); }
  // Maps an errno value to a code; the message is "<what>: <strerror>".
  static Status FromErrno(int err, const std::string& what);

  bool IsOk() const { return m_code == Code::kOk; }
  bool IsNotFound() const { return m_code == Code::kNotFound; }
  explicit operator bool() const { return IsOk(); }
  Code GetCode() const { return m_code; }
  const std::string& Message() const { return m_message; }
  // The same failure told in the words of a caller: "<what>: <message>".
  Status Prefixed(std::string_view what) const {
    if (IsOk()) return *this;
    Status s(m_code, std::string(what) + ": " + m_message);
    s.m_shown = m_shown;
    return s;
  }
  // The same failure, marked as already told to the user.
  Status AsShown() const {
    Status s = *this;
    s.m_shown = !IsOk();
    return s;
  }
  // True when the user has been told of this failure already.
  bool WasShown() const { return m_shown; }

 private:
  Status(Code code, std::string msg) : m_code(code), m_message(std::move(msg)) {}
  Code m_code = Code::kOk;
  std::string m_message;
  bool m_shown = false;
};
