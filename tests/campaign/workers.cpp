/*
 * Shares numbered jobs out among forked processes and gathers their results over one pipe per
 * process. The children claim job numbers from an atomic counter in shared memory, announce a job
 * before running it and send its result after. The parent polls the pipes, cuts the byte streams
 * back into messages and calls `done`. Once the pipes are all at their end it reaps the children
 * and hands the jobs without a result to `lost`.
 */
#include "workers.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace campaign {

namespace {

// The next job to take, in memory the parent and its children share.
using Counter = std::atomic<std::uint64_t>;
static_assert(Counter::is_always_lock_free, "the job counter must work across processes");

// Messages from a worker, on its pipe: 'S' k (started job k), 'R' k length bytes (result).
void put_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
}

std::uint64_t get_u64(const std::string& in, std::size_t at) {
    std::uint64_t v = 0;
    // Through unsigned char, since a plain char of 0x80 or more may be negative and would set the
    // bits above its own byte.
    for (int i = 0; i < 8; ++i) v |= std::uint64_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}

bool write_all(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void work(int fd, Counter& next, std::size_t count, const std::function<std::string(std::size_t)>& job) {
    int status = 0;
    try {
        // fetch_add returns the old value, so no two workers get the same k. With count 3 and two
        // workers, 0, 1 and 2 are run, and 3 and 4 end the two loops.
        for (std::uint64_t k; (k = next.fetch_add(1)) < count;) {
            std::string started = "S";
            put_u64(started, k);
            // Sent before the job runs, so that the parent can tell which job a dead worker had in
            // hand.
            if (!write_all(fd, started)) break;
            const std::string result = job(k);
            std::string msg = "R";
            put_u64(msg, k);
            put_u64(msg, result.size());
            msg += result;
            if (!write_all(fd, msg)) break;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "worker %d: %s\n", static_cast<int>(::getpid()), e.what());
        // An exception from the job ends this worker; the parent has its 'S' but no 'R', and
        // reports the job lost with status 3.
        status = 3;
    }
    ::close(fd);
    // No destructors and no atexit handlers: they belong to the parent (its scratch files).
    ::_exit(status);
}

struct Child {
    pid_t pid = -1;
    int fd = -1;
    std::string buffer;
    bool running = false;
    std::uint64_t job = 0;
};

std::string describe_status(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        return "the worker died of signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
    }
    if (WIFEXITED(status)) return "the worker exited with status " + std::to_string(WEXITSTATUS(status));
    return "the worker stopped";
}

}  // namespace

void run_in_processes(std::size_t count, unsigned processes, const std::function<std::string(std::size_t)>& job,
                      const std::function<void(std::size_t, const std::string&)>& done,
                      const std::function<void(std::size_t, const std::string&)>& lost) {
    // Mapped before the first fork: a shared anonymous mapping stays one memory in parent and
    // children, where ordinary memory would become a private copy.
    void* mem = ::mmap(nullptr, sizeof(Counter), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) throw std::runtime_error(std::string("mmap: ") + std::strerror(errno));
    Counter& next = *new (mem) Counter(0);
    std::vector<bool> finished(count, false);

    std::fflush(nullptr);  // the children must not write out the parent's buffered output
    std::vector<Child> children;
    for (unsigned i = 0; i < processes; ++i) {
        int p[2];
        if (::pipe(p) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (pid == 0) {
            ::close(p[0]);
            for (const Child& c : children) ::close(c.fd);
            work(p[1], next, count, job);
        }
        ::close(p[1]);
        // With the write end closed before the next fork, no later worker inherits it, and this
        // pipe reads end-of-file once its own worker has gone.
        Child c;
        c.pid = pid;
        c.fd = p[0];
        children.push_back(std::move(c));
    }

    // Results as they come, from whichever worker has one.
    std::size_t open = children.size();
    std::vector<pollfd> fds(children.size());
    char chunk[65536];
    while (open > 0) {
        // poll skips entries whose fd is -1, so a closed pipe keeps its place and index i stays
        // the same child.
        for (std::size_t i = 0; i < children.size(); ++i) fds[i] = {children[i].fd, POLLIN, 0};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        for (std::size_t i = 0; i < children.size(); ++i) {
            Child& c = children[i];
            if (c.fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(c.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(c.fd);
                c.fd = -1;
                --open;
                continue;
            }
            c.buffer.append(chunk, static_cast<std::size_t>(n));
            // One read can bring several messages or part of one. 'S' takes 9 bytes; 'R' takes 17
            // plus its length, so a 5-byte result is cut out at 22. An incomplete message waits in
            // the buffer.
            for (;;) {
                if (c.buffer.size() >= 9 && c.buffer[0] == 'S') {
                    c.running = true;
                    c.job = get_u64(c.buffer, 1);
                    c.buffer.erase(0, 9);
                } else if (c.buffer.size() >= 17 && c.buffer[0] == 'R' &&
                           c.buffer.size() >= 17 + get_u64(c.buffer, 9)) {
                    const std::uint64_t k = get_u64(c.buffer, 1);
                    const std::size_t len = get_u64(c.buffer, 9);
                    c.running = false;
                    finished.at(k) = true;
                    done(k, c.buffer.substr(17, len));
                    c.buffer.erase(0, 17 + len);
                } else {
                    break;
                }
            }
        }
    }
    for (Child& c : children) {
        int status = 0;
        while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Still running after the last byte means 'S' came without a complete 'R'. The flag set
        // here keeps the loop below from reporting the job twice.
        if (c.running && !finished.at(c.job)) {
            finished[c.job] = true;
            lost(c.job, describe_status(status) + " while running it");
        }
    }
    for (std::size_t k = 0; k < count; ++k)
        if (!finished[k]) lost(k, "no worker was left to run it");
    ::munmap(mem, sizeof(Counter));
}

}  // namespace campaign
