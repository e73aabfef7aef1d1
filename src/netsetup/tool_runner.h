// The one way the network operations reach the system's network settings
// tool: one invocation at a time, its outcome as a text and an error. The
// service runs the real tool (processToolRunner); tests put an in-memory
// stand-in behind the same interface, so netSetup's own rules are always the
// ones tested.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvel {

// What one invocation gave: its output trimmed of white space (or the
// failure's description when it printed nothing) and, for a failure, the
// error "networksetup <verb>: <text>".
struct toolOutput {
  std::string text;
  error err;
};

// A failed invocation of `verb` whose message is `message`.
toolOutput toolFailure(std::string_view verb, std::string message);

// The outcome of an invocation of `verb` that printed `output`: `failure` is
// empty when it ran and exited 0, otherwise the failure's description (shown
// only when nothing was printed). A clean run with a line that begins
// "** Error" (white space aside) fails too, with the whole text.
toolOutput judgeOutput(std::string_view verb, std::string_view output, std::string failure);

class toolRunner {
 public:
  virtual ~toolRunner();
  // Runs the tool once with `args` (args[0] is the verb). Called by one
  // thread at a time (netSetup holds its lock around every call).
  virtual toolOutput run(const std::vector<std::string>& args) = 0;
};

// The tool at `path`, started directly (no shell), standard input the null
// device, standard output and error merged into one stream. A failure to
// start, a non-zero exit, an end by a signal, or a successful run with a
// line that begins "** Error" is a failure; its message is the text, or the
// failure's description when nothing was printed.
class processToolRunner : public toolRunner {
 public:
  explicit processToolRunner(std::string path) : path_(std::move(path)) {}
  toolOutput run(const std::vector<std::string>& args) override;

 private:
  std::string path_;
};

}  // namespace orvel
