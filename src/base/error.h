// Errors are values. An empty `error` means success; a set one carries a short
// lower-case message, and optionally the cause it wraps, the members of a
// joined error, and the errno it came from.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class [[nodiscard]] error {
 public:
  error() = default;

  // A new error with exactly this text.
  static error make(std::string message);
  // The text of `format` with its one "%w" replaced by the cause's text; the
  // cause stays reachable through cause(). A format without "%w" gets ": %w".
  static error wrap(std::string_view format, error cause);
  // The system's description of `errnoValue`, optionally behind "context: ".
  static error fromErrno(int errnoValue, std::string_view context = {});
  // Several errors reported as one: members in order, texts joined by "\n".
  // Empty members are skipped; a single member is returned as it is.
  static error join(std::vector<error> members);

  bool ok() const { return !rep_; }
  explicit operator bool() const { return static_cast<bool>(rep_); }

  // The full text ("" for success).
  const std::string& message() const;
  // The wrapped cause, or nullptr.
  const error* cause() const;
  // Members of a joined error (empty otherwise).
  const std::vector<error>& members() const;
  // errno of the failure this error was made from, or 0.
  int code() const;

 private:
  struct rep {
    std::string message;
    std::unique_ptr<error> cause;
    std::vector<error> members;
    int code = 0;
  };
  std::shared_ptr<const rep> rep_;
};

// A value or the error that kept it from being made.
template <typename T>
class [[nodiscard]] result {
 public:
  result(T v) : value_(std::move(v)), has_(true) {}  // NOLINT: implicit on purpose
  result(error e) : err_(std::move(e)) {}             // NOLINT
  bool ok() const { return has_; }
  explicit operator bool() const { return has_; }
  T& value() { return value_; }
  const T& value() const { return value_; }
  T& operator*() { return value_; }
  T* operator->() { return &value_; }
  const error& err() const { return err_; }

 private:
  T value_{};
  error err_;
  bool has_ = false;
};

}  // namespace orvel
