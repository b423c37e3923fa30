// fork/execvp rather than system(): no shell parses file names, and each step costs
// only its own process.
#include "boot/image/run.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace image {
namespace {

// Starts a tool with fork and exec, waits for it, and returns its exit code with what it printed.
// The output travels through the log file: exec_child truncates it and points stdout and stderr at
// it, and run_process reads it with read_text only after waitpid has reaped the child. run_tool
// turns a non-zero code into an exception.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Between fork and exec only async-signal-safe calls are made.
[[noreturn]] void exec_child(char* const* argv, const char* cwd, const char* log) {
    // Opened before chdir, so a relative log path means the same file here as in the parent's
    // later read_text.
    const int out = ::open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Stderr may not reach the log yet, so a failure here shows only as status 126.
    if (out < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
        ::_exit(126);
    if (::chdir(cwd) != 0) {
        static const char text[] = "cannot enter the work directory\n";
        (void)!::write(2, text, sizeof text - 1);
        ::_exit(126);
    }
    ::execvp(argv[0], argv);
    static const char text[] = "cannot run the tool: ";
    (void)!::write(2, text, sizeof text - 1);
    const char* why = std::strerror(errno);
    (void)!::write(2, why, std::strlen(why));
    (void)!::write(2, "\n", 1);
    ::_exit(127);
}

}  // namespace

RunResult run_process(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::string& log) {
    // Built before fork so that the child need not allocate. The pointers borrow from argv's
    // strings, and execvp needs the closing null.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) exec_child(args.data(), cwd.c_str(), log.c_str());

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    // Exit code 3 stays 3; death by signal 9 gives 137.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return RunResult{code, read_text(log)};
}

std::string run_tool(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::string& log) {
    RunResult result = run_process(argv, cwd, log);
    // A member of a local is not moved implicitly on return, hence the explicit move.
    if (result.status == 0) return std::move(result.output);
    std::string what = argv[0] + " failed with exit status " + std::to_string(result.status);
    if (!result.output.empty()) what += ":\n" + result.output;
    throw std::runtime_error(what);
}

}  // namespace image
