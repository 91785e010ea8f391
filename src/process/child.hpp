// A started child program. Each child gets its own process group (so a kill
// reaches the grandchildren too), reads standard input from /dev/null and is
// sent SIGKILL when the thread that started it ends (PR_SET_PDEATHSIG), so no
// child outlives the application.
#pragma once

#include <sys/types.h>

#include <optional>

#include "error.hpp"
#include "process/command.hpp"
#include "process/unique_fd.hpp"

namespace tovra::process {

enum class Stream { Null, Capture };

class Child {
 public:
  // Starts the command. A program that cannot be found or executed is an I/O
  // error carrying the operating system's error (ENOENT, EACCES, ...).
  static Result<Child> spawn(const Command& command, Stream out, Stream err);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A child never reaped by its owner is killed with its group and reaped here.
  ~Child();

  pid_t pid() const { return pid_; }
  bool reaped() const { return reaped_; }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Non-blocking: the raw wait status once the child has ended (it is then reaped).
  Result<std::optional<int>> try_wait();
  // Blocks until the child ends; returns the raw wait status.
  Result<int> wait();
  // SIGKILL to the child's whole process group. Does nothing once the child
  // has been reaped: its id may then belong to someone else.
  void kill_group();

 private:
  Child() = default;
  void release();
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

// Where a bare program name is found on the search path of `command`'s
// environment; a name with a slash is returned as it is.
Result<std::string> resolve_program(const Command& command);

}  // namespace tovra::process
