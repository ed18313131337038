#include "kzd_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <system_error>

#include "support/png_codec.h"

namespace kzd_test {
namespace {

std::string Text(const std::string& path) {
  const Bytes bytes = Load(path);
  return std::string(bytes.begin(), bytes.end());
}

// In the child, between fork and exec: only async-signal-safe calls, and a
// failure ends the child with a status no kzd run gives.
[[noreturn]] void Exec(char* const* args, const char* input, const char* out, const char* err,
                       const rlimit& limit, int terminal, int terminal_fd, const cpu_set_t* cpus) {
  const int in_fd = open(input, O_RDONLY);
  const int out_fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err_fd = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 ||
      dup2(err_fd, 2) < 0 || (terminal >= 0 && dup2(terminal_fd, terminal) < 0) ||
      (limit.rlim_cur != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) ||
      (cpus != nullptr && sched_setaffinity(0, sizeof *cpus, cpus) != 0)) {
    _exit(126);
  }
  execvp(args[0], args);
  _exit(127);
}

// A pseudo-terminal: the side the child gets, and the side that reads what
// it wrote there.
struct Terminal {
  int controller = -1;
  int device = -1;
};

Terminal OpenTerminal() {
  Terminal terminal;
  terminal.controller = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal.controller < 0 || grantpt(terminal.controller) != 0 || unlockpt(terminal.controller) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return terminal;
  }
  terminal.device = open(ptsname(terminal.controller), O_RDWR | O_NOCTTY);
  if (terminal.device < 0) {
    ADD_FAILURE() << "cannot open the pseudo-terminal: " << std::strerror(errno);
  }
  return terminal;
}

// What the child left on the terminal, without waiting for more.
std::string Drain(int controller) {
  std::string text;
  fcntl(controller, F_SETFL, O_NONBLOCK);
  char chunk[4096];
  for (ssize_t n; (n = read(controller, chunk, sizeof chunk)) > 0;) {
    text.append(chunk, std::size_t(n));
  }
  return text;
}

// The first `count` of the CPUs this process may use; null for 0, or when
// it may use no more than that.
std::unique_ptr<cpu_set_t> FirstCpus(int count) {
  auto allowed = std::make_unique<cpu_set_t>();
  if (count <= 0 || sched_getaffinity(0, sizeof *allowed, allowed.get()) != 0 ||
      CPU_COUNT(allowed.get()) <= count) {
    return nullptr;
  }
  auto chosen = std::make_unique<cpu_set_t>();
  CPU_ZERO(chosen.get());
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(chosen.get()) < count; ++cpu) {
    if (CPU_ISSET(cpu, allowed.get())) {
      CPU_SET(cpu, chosen.get());
    }
  }
  return chosen;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& input, const std::string& out,
            const std::string& err, rlim_t file_size_limit, int terminal = -1, int terminal_fd = -1,
            int cpus = 0) {
  // Everything the child needs is built before the fork.
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  const rlimit limit{file_size_limit, file_size_limit};
  const std::unique_ptr<cpu_set_t> cpu_set = FirstCpus(cpus);
  const pid_t pid = fork();
  if (pid == 0) {
    Exec(args.data(), input.c_str(), out.c_str(), err.c_str(), limit, terminal, terminal_fd, cpu_set.get());
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
  }
  return pid;
}

Bytes Rgba(kzd_tool::PngReader& reader) {
  Bytes rgba;
  reader.DecodeRgba(rgba);
  return rgba;
}

std::vector<std::string> WithKzd(const std::vector<std::string>& args) {
  std::vector<std::string> argv{KzdPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Outcome& outcome) {
  if (outcome.signal != 0) {
    os << "killed by signal " << outcome.signal;
  } else {
    os << "exit " << outcome.exit_code;
  }
  return os << "\n--- stdout:\n" << outcome.out << "--- stderr:\n" << outcome.err;
}

Folder::Folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kzd-tool-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  }
  path_ = pattern;
}

Folder::~Folder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string KzdPath() { return KZD_TOOL; }

Outcome RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  const Folder folder;
  const std::string out = options.output.empty() ? folder / "stdout" : options.output;
  const std::string err = folder / "stderr";
  const Terminal terminal = options.terminal >= 0 ? OpenTerminal() : Terminal{};
  const pid_t pid = Spawn(argv, options.input.empty() ? "/dev/null" : options.input, out, err,
                          options.file_size_limit, options.terminal, terminal.device, options.cpus);
  if (terminal.device >= 0) {
    close(terminal.device);
  }
  if (options.terminal == 0 && terminal.controller >= 0) {
    // End of input typed at once: a program that reads the terminal after
    // all then ends instead of waiting for ever.
    constexpr char kEndOfInput = 0x04;
    if (write(terminal.controller, &kEndOfInput, 1) != 1) {
      ADD_FAILURE() << "cannot type on the pseudo-terminal: " << std::strerror(errno);
    }
  }
  Outcome outcome = Wait(pid);
  outcome.out = options.output.empty() ? Text(out) : "";
  outcome.err = Text(err);
  if (terminal.controller >= 0) {
    outcome.err += Drain(terminal.controller);
    close(terminal.controller);
  }
  return outcome;
}

Outcome Kzd(const std::vector<std::string>& args, const RunOptions& options) {
  return RunProgram(WithKzd(args), options);
}

Outcome KzdWriteVideo(const std::string& out, const std::string& input, bool piped) {
  return piped ? RunProgram(
                     {"sh", "-c", "cat \"$1\" | \"$2\" write \"$3\" - -q -y", "sh", input, KzdPath(), out})
               : Kzd({"write", out, input, "-q", "-y"});
}

pid_t StartKzd(const std::vector<std::string>& args, const RunOptions& options) {
  return Spawn(WithKzd(args), options.input.empty() ? "/dev/null" : options.input,
               options.output.empty() ? "/dev/null" : options.output,
               options.errors.empty() ? "/dev/null" : options.errors, options.file_size_limit, -1, -1,
               options.cpus);
}

Outcome Wait(pid_t pid) {
  Outcome outcome;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return outcome;
    }
  }
  if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  } else {
    outcome.exit_code = WEXITSTATUS(status);
  }
  return outcome;
}

::testing::AssertionResult WritePatternFile(const std::string& path, const std::string& size,
                                            std::uint64_t frames) {
  const Outcome written = Kzd({"write", path, "--size", size, "--frames", std::to_string(frames), "-q"});
  if (written.exit_code != 0) {
    return ::testing::AssertionFailure() << "kzd write " << path << ": " << written;
  }
  return ::testing::AssertionSuccess();
}

std::string JsonField(const std::string& kzd, const std::string& field) {
  const Outcome info = Kzd({"info", kzd, "--json"});
  EXPECT_EQ(info.exit_code, 0) << info;
  const std::string key = "\"" + field + "\": ";
  const std::size_t at = info.out.find(key);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << field << " in " << info.out;
    return "";
  }
  const std::size_t start = at + key.size();
  return info.out.substr(start, info.out.find_first_of(",\n", start) - start);
}

Bytes DecodePng(const std::string& path) {
  kzd_tool::PngReader reader(path);
  return Rgba(reader);
}

Bytes DecodePng(const std::string& path, std::uint32_t width, std::uint32_t height) {
  kzd_tool::PngReader reader(path);
  EXPECT_EQ(reader.width(), width) << path;
  EXPECT_EQ(reader.height(), height) << path;
  return Rgba(reader);
}

}  // namespace kzd_test
