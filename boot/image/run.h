// Runs the build's tools as child processes, with argument vectors and no shell.
#ifndef BOOT_IMAGE_RUN_H
#define BOOT_IMAGE_RUN_H

#include <string>
#include <vector>

namespace image {

struct RunResult {
    int status;          // exit status, or 128 + signal number
    std::string output;  // stdout and stderr, interleaved as written
};

// Runs argv[0] (searched in PATH when it holds no slash) with `argv`, in directory
// `cwd`, stdin from /dev/null, stdout and stderr into the file `log`.
RunResult run_process(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::string& log);

// As run_process, but a tool that does not exit with 0 throws std::runtime_error
// that carries its output. Returns the output.
std::string run_tool(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::string& log);

}  // namespace image

#endif
