// fork + execve rather than posix_spawn: posix_spawn cannot set the
// parent-death signal. Between fork and exec the child only makes
// async-signal-safe system calls on memory prepared before the fork.
#include "process/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace tovra::process {
namespace {

std::error_code errno_code(int e) { return std::error_code(e, std::generic_category()); }

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> build_env(const Command& command) {
  std::map<std::string, std::string> vars;
  std::vector<std::string> order;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string key = entry.substr(0, eq);
    if (!vars.contains(key)) order.push_back(key);
    vars[key] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : command.env) {
    if (value) {
      if (!vars.contains(key)) order.push_back(key);
      vars[key] = *value;
    } else {
      vars.erase(key);
    }
  }
  std::vector<std::string> out;
  for (const auto& key : order) {
    auto it = vars.find(key);
    if (it != vars.end()) out.push_back(key + "=" + it->second);
  }
  return out;
}

void write_errno_and_exit(int fd, int e) {
  // Best effort: the parent reads 0 bytes as "exec succeeded".
  ssize_t r = ::write(fd, &e, sizeof e);
  (void)r;
  ::_exit(127);
}

}  // namespace

Result<std::string> resolve_program(const Command& command) {
  std::string program = command.program.string();
  if (program.empty()) return fail(AppError::io(errno_code(ENOENT)));
  if (program.find('/') != std::string::npos) return program;
  std::string path_var;
  if (auto set = command.env_value("PATH")) {
    path_var = *set;
  } else if (const char* p = std::getenv("PATH")) {
    path_var = p;
  } else {
    path_var = "/usr/local/bin:/usr/bin:/bin";
  }
  size_t start = 0;
  while (start <= path_var.size()) {
    size_t end = path_var.find(':', start);
    if (end == std::string::npos) end = path_var.size();
    std::string dir = path_var.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return fail(AppError::io(errno_code(ENOENT)));
}

Result<Child> Child::spawn(const Command& command, Stream out, Stream err) {
  std::string exe = TRY(resolve_program(command));

  // Everything the child touches is built before the fork.
  std::vector<std::string> argv_text;
  argv_text.push_back(command.program.string());
  for (const auto& a : command.args) argv_text.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = build_env(command);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string cwd = command.cwd ? command.cwd->string() : std::string();

  UniqueFd dev_null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!dev_null.valid()) return fail(AppError::io(errno_code(errno)));
  int fds[2];
  UniqueFd out_r, out_w, err_r, err_w, status_r, status_w;
  if (out == Stream::Capture) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(AppError::io(errno_code(errno)));
    out_r.reset(fds[0]);
    out_w.reset(fds[1]);
  }
  if (err == Stream::Capture) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(AppError::io(errno_code(errno)));
    err_r.reset(fds[0]);
    err_w.reset(fds[1]);
  }
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(AppError::io(errno_code(errno)));
  status_r.reset(fds[0]);
  status_w.reset(fds[1]);

  const int null_fd = dev_null.get();
  const int child_out = out_w.valid() ? out_w.get() : null_fd;
  const int child_err = err_w.valid() ? err_w.get() : null_fd;
  const int report_fd = status_w.get();
  const pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid < 0) return fail(AppError::io(errno_code(errno)));
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent died before prctl took hold
    // Dispositions set to "ignore" (SIGPIPE in the application) survive exec.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) {
      if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::dup2(null_fd, 0) < 0 || ::dup2(child_out, 1) < 0 || ::dup2(child_err, 2) < 0) {
      write_errno_and_exit(report_fd, errno);
    }
    int report = report_fd;
    if (report != 3) {
      if (::dup3(report_fd, 3, O_CLOEXEC) < 0) write_errno_and_exit(report_fd, errno);
      report = 3;
    }
    ::close_range(4, ~0U, 0);  // nothing else of the application leaks into the child
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) write_errno_and_exit(report, errno);
    ::execve(exe.c_str(), argv.data(), envp.data());
    write_errno_and_exit(report, errno);
  }

  // Both sides set the group so it exists before either goes on (no race with a kill).
  ::setpgid(pid, pid);
  status_w.reset();
  out_w.reset();
  err_w.reset();

  Child child;
  child.pid_ = pid;
  child.stdout_ = std::move(out_r);
  child.stderr_ = std::move(err_r);

  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(status_r.get(), &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    (void)child.wait();
    return fail(AppError::io(errno_code(child_errno)));
  }
  return child;
}

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = std::exchange(other.reaped_, false);
    status_ = other.status_;
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Child::~Child() { release(); }

void Child::release() {
  if (pid_ > 0 && !reaped_) {
    kill_group();
    (void)wait();
  }
  pid_ = -1;
}

Result<std::optional<int>> Child::try_wait() {
  if (reaped_) return std::optional<int>(status_);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return fail(AppError::io(errno_code(errno)));
  if (r == 0) return std::optional<int>();
  reaped_ = true;
  status_ = status;
  return std::optional<int>(status);
}

Result<int> Child::wait() {
  if (reaped_) return status_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return fail(AppError::io(errno_code(errno)));
  reaped_ = true;
  status_ = status;
  return status;
}

void Child::kill_group() {
  if (pid_ <= 0 || reaped_) return;
  // The group id is the child's pid and stays valid while the leader is unreaped.
  if (::kill(-pid_, SIGKILL) != 0) ::kill(pid_, SIGKILL);
}

}  // namespace tovra::process
