// The bad-stream campaign: the real loader, booted on the emulated board with payloads whose
// range-coded data was damaged at seeded random places. Every boot must end either in the
// kernel with the success messages or in the data-error messages and the halt, with no CPU
// exception, no write outside the kernel area, the running image, the zeroed data, the
// stack and the workspace, and within an instruction budget proportional to the kernel.
#include "boot_fixture.h"
#include "mutation.h"
#include "workers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using boottest::Image;
using boottest::Link;
using campaign::Bytes;
using campaign::Mutation;

// The budget: so many instructions per kernel byte, plus a fixed part for the start-up's
// copy and cache pass, the messages and the table fill. Good boots cost about 73 a byte for
// the reference kernel and 208 a byte for incompressible data, every byte a literal, the
// dearest thing the decoder makes; the demo kernel's takes 140,000 in all. 500 a byte leaves
// more than twice the literal rate, and a boot that runs away still ends in `budget` within
// a minute of emulation for the reference kernel.
constexpr std::uint64_t default_per_byte = 500;
constexpr std::uint64_t default_fixed = 20'000'000;

const char usage_text[] =
    "usage: stream_campaign [options]\n"
    "\n"
    "Boots the loader on the emulated board with LZMA streams of the demo and the reference\n"
    "kernel whose range-coded data (never the 13-byte header) was flipped, zeroed, inserted\n"
    "into, cut or truncated at seeded random places. Each boot must end in the kernel with\n"
    "the success messages or in the data-error messages and the halt, with no exception, no\n"
    "write outside the kernel area, the running image, the zeroed data, the stack and the\n"
    "workspace, and within the instruction budget. Anything else is a fault.\n"
    "\n"
    "  --seed N              campaign seed (default 1); a seed and a run index always give\n"
    "                        the same stream and the same outcome\n"
    "  --demo-runs N         damaged streams of the demo kernel (default 1000)\n"
    "  --reference-runs N    damaged streams of the reference kernel (default 200)\n"
    "  --reference-window N  damage only the first N bytes of the reference's range-coded\n"
    "                        data (default 0: anywhere); early damage fails early\n"
    "  --jobs N              worker processes, each with its own boards (default: cores)\n"
    "  --budget-per-byte N   instructions per kernel byte (default 500)\n"
    "  --budget-fixed N      instructions on top (default 20000000)\n"
    "  --run NAME:INDEX      only that run (demo:17, reference:3), with the board's report\n"
    "  --demo-kernel FILE    compress this raw kernel for the demo payload instead of\n"
    "                        taking the build's demo image\n"
    "  --reference-kernel FILE\n"
    "                        the same for the reference payload\n"
    "  -h, --help            this text\n"
    "\n"
    "Prints nothing per run unless it is a fault (seed, payload and run index, mutation, what\n"
    "happened); then the figures per payload and mutation, and a digest of every run's\n"
    "mutation, outcome and instruction count, the same for the same seed and counts.\n"
    "Exit status: 0 no fault, 1 a fault, 2 bad usage or setup.\n";

struct Options {
    std::uint64_t seed = 1;
    std::size_t demo_runs = 1000;
    std::size_t reference_runs = 200;
    std::size_t reference_window = 0;
    unsigned jobs = 0;
    std::uint64_t per_byte = default_per_byte;
    std::uint64_t fixed = default_fixed;
    std::string only;  // NAME:INDEX
    // Raw kernels to compress instead of the build's images (empty: the build's images).
    std::string demo_kernel;
    std::string reference_kernel;
};

struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::uint64_t number(const std::string& opt, const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-')
        throw Usage(opt + ": not a number: '" + text + "'");
    return v;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << usage_text;
            std::exit(0);
        }
        if (i + 1 >= argc)
            throw Usage("unknown option or missing value: " + a);
        const char* v = argv[++i];
        if (a == "--seed") o.seed = number(a, v);
        else if (a == "--demo-runs") o.demo_runs = number(a, v);
        else if (a == "--reference-runs") o.reference_runs = number(a, v);
        else if (a == "--reference-window") o.reference_window = number(a, v);
        else if (a == "--jobs") o.jobs = static_cast<unsigned>(number(a, v));
        else if (a == "--budget-per-byte") o.per_byte = number(a, v);
        else if (a == "--budget-fixed") o.fixed = number(a, v);
        else if (a == "--run") o.only = v;
        else if (a == "--demo-kernel") o.demo_kernel = v;
        else if (a == "--reference-kernel") o.reference_kernel = v;
        else throw Usage("unknown option: " + a);
    }
    if (o.jobs == 0)
        o.jobs = std::max(1u, std::thread::hardware_concurrency());
    return o;
}

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// The console as one line, control bytes escaped.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '"' || c == '\\') out += std::string("\\") + c;
        else if (u < 0x20 || u >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else out += c;
    }
    return out + "\"";
}

// One kernel's image and linked loader, and where the stream sits in the image file, so
// that same-length damage is patched into the file bytes without a new link.
struct Payload {
    std::string name;
    std::uint64_t salt = 0;
    std::size_t runs = 0;
    std::size_t window = 0;
    std::unique_ptr<imagetest::Scratch> scratch;  // holds them when made from a raw kernel
    Image image;
    Bytes file;
    Bytes stream;
    std::size_t stream_in_file = 0;  // offset of the stream's first byte in the image file
    std::size_t stream_in_raw = 0;   // and in the raw image
    std::uint32_t kernel_size = 0;
    std::uint32_t lc_lp = 0;
    board::BoardConfig config;
};

std::uint32_t lc_lp_of(std::uint8_t properties) { return properties % 9 + properties % 45 / 9; }

board::BoardConfig config_for(const Options& o, const Image& img, std::uint32_t kernel_size, std::uint32_t lc_lp) {
    board::BoardConfig c = boottest::config_for(img, kernel_size, lc_lp);
    c.budget = o.per_byte * kernel_size + o.fixed;
    return c;
}

// The payload from the build's image and its linked loader, or from a raw kernel that
// mkimage compresses with its defaults.
Payload make_payload(const Options& o, const std::string& name, std::uint64_t salt, const std::string& image,
                     const std::string& loader_elf, const std::string& kernel_path, std::size_t runs,
                     std::size_t window) {
    Payload p;
    p.name = name;
    p.salt = salt;
    p.runs = runs;
    p.window = window;
    if (kernel_path.empty()) {
        if (!imagetest::exists(image) || !imagetest::exists(loader_elf))
            throw Usage("no " + name + " image at " + image + " with its loader " + loader_elf +
                        " (the build makes them)");
        p.image = boottest::load_image(image, loader_elf);
    } else {
        if (!imagetest::exists(kernel_path)) throw Usage("no " + name + " kernel at " + kernel_path);
        p.scratch = std::make_unique<imagetest::Scratch>();
        p.image = boottest::build_kernel(*p.scratch, imagetest::read_file(kernel_path));
    }
    p.file = imagetest::read_file(p.image.path);
    const Link& l = p.image.link;
    p.stream_in_raw = l.payload_start - LOADER_LINK_ADDR;
    p.stream.assign(p.image.raw.begin() + static_cast<std::ptrdiff_t>(p.stream_in_raw), p.image.raw.end());
    // The image file holds the raw image from offset 0x1000: the stream must be there as
    // the link placed it, or patching the file would damage something else.
    p.stream_in_file = 0x1000 + p.stream_in_raw;
    if (p.file.size() < p.stream_in_file + p.stream.size() ||
        !std::equal(p.stream.begin(), p.stream.end(), p.file.begin() + static_cast<std::ptrdiff_t>(p.stream_in_file)))
        throw std::runtime_error(name + " image: the stream is not at file offset " + std::to_string(p.stream_in_file));
    if (p.stream.size() <= campaign::stream_header_size)
        throw std::runtime_error(name + " image: its stream has no data");
    // The header's size, low half: what the loader decodes and synchronises.
    p.kernel_size = std::uint32_t(p.stream[5]) | std::uint32_t(p.stream[6]) << 8 | std::uint32_t(p.stream[7]) << 16 |
                    std::uint32_t(p.stream[8]) << 24;
    p.lc_lp = lc_lp_of(p.stream.at(0));
    p.config = config_for(o, p.image, p.kernel_size, p.lc_lp);
    return p;
}

enum class Verdict { success, data_error, fault };

const char* verdict_name(Verdict v) {
    switch (v) {
    case Verdict::success: return "success";
    case Verdict::data_error: return "data error";
    case Verdict::fault: return "fault";
    }
    return "?";
}

struct Outcome {
    Verdict verdict = Verdict::fault;
    std::uint64_t insns = 0;
    std::string what;    // for a fault: everything that went wrong
    std::string report;  // the board's report, for a fault and for --run
};

// Everything a boot of a damaged stream must satisfy, whichever way it ended.
Outcome judge(const board::RunResult& r, const board::Board& b, const board::BoardConfig& cfg, const Link& link,
              const Bytes& raw, std::uint32_t kernel_size, std::uint8_t properties) {
    Outcome out;
    out.insns = r.insns.total;
    std::vector<std::string> wrong;
    const bool to_kernel = r.end.kind == board::EndKind::kernel && r.console == boottest::success_console();
    const bool halted = r.end.kind == board::EndKind::halt && r.console == boottest::data_error_console();
    if (!to_kernel && !halted) {
        std::string e = std::string("ended in ") + board::to_string(r.end.kind) + " at " + hex(r.end.pc) +
                        (r.end.pc_exact ? "" : " (block)");
        if (!r.end.detail.empty()) e += " (" + r.end.detail + ")";
        e += " after " + std::to_string(r.insns.total) + " instructions";
        wrong.push_back(e + ", console " + quoted(r.console));
    }
    if (!r.changed.empty() || r.changed_truncated) {
        std::string e = "wrote " + std::to_string(r.changed_bytes) + " bytes outside its regions:";
        for (std::size_t i = 0; i < r.changed.size() && i < 8; ++i)
            e += " [" + hex(r.changed[i].begin) + ", " + hex(r.changed[i].end) + ")";
        if (r.changed.size() > 8 || r.changed_truncated) e += " ...";
        wrong.push_back(e);
    }
    // The running copy holds the code, the messages and the payload: nothing may write there,
    // though the regions allow it for the start-up's copy.
    const Bytes copy = b.read(LOADER_LINK_ADDR, raw.size());
    const auto diff = std::mismatch(copy.begin(), copy.end(), raw.begin());
    if (diff.first != copy.end())
        wrong.push_back("the running image changed, first at " +
                        hex(LOADER_LINK_ADDR + static_cast<std::uint32_t>(diff.first - copy.begin())));
    // The zeroed words as the header left them: the decoder keeps its own position.
    const std::uint32_t pb = properties / 45, lp = properties % 45 / 9, lc = properties % 9;
    const struct {
        const char* name;
        std::uint32_t addr, want;
    } words[] = {
        {"stream_cursor.left", link.stream_cursor, link.payload_size() - 13},
        {"stream_cursor.next", link.stream_cursor + 4, link.payload_start + 13},
        {"lzma_props.lc", link.lzma_props, lc},
        {"lzma_props.lp", link.lzma_props + 4, lp},
        {"lzma_props.pb", link.lzma_props + 8, pb},
        {"lzma_props.probs", link.lzma_props + 12, link.prob_workspace},
        {"kernel_size", link.kernel_size, kernel_size},
        {"kernel_load_addr", link.kernel_load_addr, KERNEL_LOAD_ADDR},
    };
    for (const auto& w : words) {
        const std::uint32_t got = boottest::word(b, w.addr);
        if (got != w.want) wrong.push_back(std::string(w.name) + " is " + hex(got) + ", not " + hex(w.want));
    }
    if (to_kernel) {
        if (!r.kernel) {
            wrong.push_back("no kernel entry recorded");
        } else {
            if (r.kernel->args != cfg.args) wrong.push_back("a0-a3 changed on the way to the kernel");
            if (r.kernel->sp != link.stack_top - 16)
                wrong.push_back("sp at the kernel is " + hex(r.kernel->sp) + ", not " + hex(link.stack_top - 16));
        }
    }
    if (wrong.empty()) {
        out.verdict = to_kernel ? Verdict::success : Verdict::data_error;
    } else {
        for (std::size_t i = 0; i < wrong.size(); ++i) out.what += (i ? "; " : "") + wrong[i];
    }
    return out;
}

// A worker's boards for the unchanged links, made on first use: damage of the same length
// boots on them; any other needs a new link and so a board with that link's regions.
struct Worker {
    std::map<const Payload*, std::unique_ptr<board::Board>> boards;
    board::Board& board_for(const Payload& p) {
        auto& b = boards[&p];
        if (!b) b = std::make_unique<board::Board>(p.config);
        return *b;
    }
};

Outcome boot_damaged(const Options& o, const Payload& p, const Mutation& m, Worker& w, bool keep_report) {
    board::RunResult r;
    Outcome out;
    if (m.keeps_length()) {
        Bytes file = p.file;
        Bytes raw = p.image.raw;
        campaign::patch(m, file.data() + p.stream_in_file);
        campaign::patch(m, raw.data() + p.stream_in_raw);
        board::Board& b = w.board_for(p);
        r = b.boot_image(file);
        out = judge(r, b, p.config, p.image.link, raw, p.kernel_size, p.stream[0]);
    } else {
        const imagetest::Scratch scratch;
        const Image img = boottest::build_stream(scratch, campaign::apply(m, p.stream));
        const board::BoardConfig cfg = config_for(o, img, p.kernel_size, p.lc_lp);
        board::Board b(cfg);
        r = b.boot_image(img.path);
        out = judge(r, b, cfg, img.link, img.raw, p.kernel_size, p.stream[0]);
    }
    if (keep_report || out.verdict == Verdict::fault) out.report = board::to_text(r);
    return out;
}

struct Job {
    const Payload* payload;
    std::size_t index;
    Mutation mutation;
    Outcome outcome;
};

// An outcome as a worker sends it: verdict, instructions, the fault text, then the report.
std::string encode(const Outcome& out) {
    return std::to_string(static_cast<int>(out.verdict)) + " " + std::to_string(out.insns) + " " +
           std::to_string(out.what.size()) + "\n" + out.what + out.report;
}

Outcome decode(const std::string& s) {
    Outcome out;
    int verdict = 0;
    unsigned long long insns = 0;
    std::size_t what = 0;
    int used = 0;
    if (std::sscanf(s.c_str(), "%d %llu %zu\n%n", &verdict, &insns, &what, &used) != 3 || verdict < 0 ||
        verdict > 2 || static_cast<std::size_t>(used) + what > s.size()) {
        out.what = "a worker sent an outcome that does not parse";
        return out;
    }
    out.verdict = static_cast<Verdict>(verdict);
    out.insns = insns;
    out.what = s.substr(static_cast<std::size_t>(used), what);
    out.report = s.substr(static_cast<std::size_t>(used) + what);
    return out;
}

// The fault, how to repeat it alone, and the board's report of the run.
void print_fault(const Options& o, const Job& j) {
    std::string again = "--seed " + std::to_string(o.seed);
    if (j.payload->window != 0) again += " --reference-window " + std::to_string(j.payload->window);
    if (o.per_byte != default_per_byte) again += " --budget-per-byte " + std::to_string(o.per_byte);
    if (o.fixed != default_fixed) again += " --budget-fixed " + std::to_string(o.fixed);
    again += " --run " + j.payload->name + ":" + std::to_string(j.index);
    std::printf("FAULT seed %llu %s:%zu: %s: %s\n  repeat with: stream_campaign %s\n%s\n",
                static_cast<unsigned long long>(o.seed), j.payload->name.c_str(), j.index,
                j.mutation.describe().c_str(), j.outcome.what.c_str(), again.c_str(), j.outcome.report.c_str());
    std::fflush(stdout);
}

// The runs done of the total and their outcomes so far, on stderr while the boots run: one
// line rewritten in place on a terminal; otherwise a line every few seconds, which a log keeps.
class Progress {
public:
    explicit Progress(std::size_t total)
        : total_(total), terminal_(::isatty(STDERR_FILENO) == 1), start_(Clock::now()), shown_(start_) {}

    void add(Verdict v) {
        ++counts_[static_cast<std::size_t>(v)];
        ++done_;
        const auto now = Clock::now();
        const auto every = terminal_ ? std::chrono::milliseconds(200) : std::chrono::milliseconds(5000);
        if (now - shown_ < every && !(terminal_ && done_ == total_)) return;
        shown_ = now;
        char line[200];
        std::snprintf(line, sizeof line, "campaign: %zu of %zu runs: %zu success, %zu data error, %zu faults; %.0f s",
                      done_, total_, counts_[0], counts_[1], counts_[2],
                      std::chrono::duration<double>(now - start_).count());
        if (terminal_) {
            std::fprintf(stderr, "\r%s\033[K", line);
            drawn_ = true;
        } else {
            std::fprintf(stderr, "%s\n", line);
        }
        std::fflush(stderr);
    }

    // Before anything else is printed: on a terminal, the line goes and add() draws it again.
    void clear() {
        if (!drawn_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::size_t total_;
    bool terminal_;
    Clock::time_point start_, shown_;
    std::size_t done_ = 0;
    std::array<std::size_t, 3> counts_{};
    bool drawn_ = false;
};

// FNV-1a over what each run was and how it ended.
struct Digest {
    std::uint64_t h = 0xCBF29CE484222325ull;
    void add(const std::string& s) {
        for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        h = (h ^ 0xFF) * 0x100000001B3ull;
    }
};

// The undamaged stream must boot: it also gives the cost of a good boot per kernel byte.
Outcome boot_good(const Payload& p) {
    Outcome out;
    try {
        board::Board b(p.config);
        const auto r = b.boot_image(p.file);
        out = judge(r, b, p.config, p.image.link, p.image.raw, p.kernel_size, p.stream[0]);
        if (out.verdict != Verdict::success) {
            out.verdict = Verdict::fault;
            out.what = "the undamaged stream did not boot: " + out.what + "\n" + board::to_text(r);
        }
    } catch (const std::exception& e) {
        out.verdict = Verdict::fault;
        out.what = std::string("the undamaged stream did not boot: ") + e.what();
    }
    return out;
}

int run(const Options& o) {
    const auto t0 = std::chrono::steady_clock::now();
    std::string only_name;
    std::optional<std::size_t> only_index;
    if (!o.only.empty()) {
        const auto colon = o.only.find(':');
        if (colon == std::string::npos) throw Usage("--run takes NAME:INDEX, e.g. demo:17");
        only_name = o.only.substr(0, colon);
        only_index = number("--run", o.only.c_str() + colon + 1);
        if (only_name != "demo" && only_name != "reference") throw Usage("--run: no payload '" + only_name + "'");
    }

    // Salts 1 and 2 keep the two payloads' draws apart. mkimage takes some seconds to
    // compress the reference kernel when asked to: both payloads are made at once.
    const struct {
        const char* name;
        const char* image;
        const char* loader_elf;
        const std::string& kernel;
        std::size_t runs, window;
    } plan[2] = {
        {"reference", REFERENCE_IMAGE, REFERENCE_LOADER_ELF, o.reference_kernel, o.reference_runs, o.reference_window},
        {"demo", DEMO_IMAGE, DEMO_LOADER_ELF, o.demo_kernel, o.demo_runs, 0}};
    std::vector<Payload> payloads(2);
    std::vector<std::string> errors(2);
    std::vector<bool> wanted(2);
    std::vector<std::thread> builders;
    for (std::size_t i = 0; i < 2; ++i) {
        wanted[i] = only_index ? only_name == plan[i].name : plan[i].runs > 0;
        if (!wanted[i]) continue;
        builders.emplace_back([&, i] {
            try {
                payloads[i] = make_payload(o, plan[i].name, i + 1, plan[i].image, plan[i].loader_elf, plan[i].kernel,
                                           plan[i].runs, plan[i].window);
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    }
    for (auto& t : builders) t.join();
    for (const auto& e : errors)
        if (!e.empty()) throw Usage(e);
    std::vector<const Payload*> used;
    for (std::size_t i = 0; i < 2; ++i)
        if (wanted[i]) used.push_back(&payloads[i]);

    std::vector<Outcome> good(used.size());
    {
        std::vector<std::thread> t;
        for (std::size_t i = 0; i < used.size(); ++i) t.emplace_back([&, i] { good[i] = boot_good(*used[i]); });
        for (auto& x : t) x.join();
    }
    for (std::size_t i = 0; i < used.size(); ++i) {
        const Payload& p = *used[i];
        std::printf("%s: kernel %u bytes, stream %zu bytes; good boot %llu instructions (%.1f a byte); budget %llu\n",
                    p.name.c_str(), p.kernel_size, p.stream.size(), static_cast<unsigned long long>(good[i].insns),
                    static_cast<double>(good[i].insns) / p.kernel_size,
                    static_cast<unsigned long long>(p.config.budget));
        if (good[i].verdict == Verdict::fault) {
            std::printf("FAULT %s: %s\n", p.name.c_str(), good[i].what.c_str());
            return 1;
        }
    }
    std::fflush(stdout);

    // The longest boots first, so that no worker is left with one at the end.
    std::vector<Job> jobs;
    for (const Payload* p : used) {
        const std::size_t first = only_index ? *only_index : 0;
        const std::size_t last = only_index ? *only_index + 1 : p->runs;
        for (std::size_t i = first; i < last; ++i)
            jobs.push_back({p, i, campaign::draw(o.seed, p->salt, i, p->stream.size(), p->window), {}});
    }

    // Each worker process keeps its own boards; the outcomes come back as text.
    Worker w;
    std::optional<Progress> progress;
    if (!only_index) progress.emplace(jobs.size());
    const auto n = static_cast<unsigned>(std::min<std::size_t>(o.jobs, std::max<std::size_t>(jobs.size(), 1)));
    campaign::run_in_processes(
        jobs.size(), n,
        [&](std::size_t k) {
            const Job& j = jobs[k];
            Outcome out;
            try {
                out = boot_damaged(o, *j.payload, j.mutation, w, only_index.has_value());
            } catch (const std::exception& e) {
                out.verdict = Verdict::fault;
                out.what = std::string("the run threw: ") + e.what();
            }
            return encode(out);
        },
        [&](std::size_t k, const std::string& result) {
            Job& j = jobs[k];
            j.outcome = decode(result);
            if (j.outcome.verdict == Verdict::fault) {
                if (progress) progress->clear();
                print_fault(o, j);
            }
            if (progress) progress->add(j.outcome.verdict);
        },
        [&](std::size_t k, const std::string& why) {
            Job& j = jobs[k];
            j.outcome = {};
            j.outcome.what = why;
            if (progress) progress->clear();
            print_fault(o, j);
            if (progress) progress->add(j.outcome.verdict);
        });
    if (progress) progress->clear();

    if (only_index) {
        const Job& j = jobs.front();
        std::printf("%s:%zu: %s: %s, %llu instructions\n", j.payload->name.c_str(), j.index,
                    j.mutation.describe().c_str(), verdict_name(j.outcome.verdict),
                    static_cast<unsigned long long>(j.outcome.insns));
        if (j.outcome.verdict != Verdict::fault) std::printf("%s\n", j.outcome.report.c_str());
        return j.outcome.verdict == Verdict::fault ? 1 : 0;
    }

    // The figures, in run order, so that the digest does not depend on the workers.
    Digest digest;
    digest.add(std::to_string(o.seed));
    std::array<std::size_t, 3> total{};
    for (const Payload* p : used) {
        std::array<std::size_t, 3> counts{};
        std::map<campaign::Kind, std::array<std::size_t, 3>> by_kind;
        std::uint64_t most = 0;
        for (const Job& j : jobs) {
            if (j.payload != p) continue;
            const auto v = static_cast<std::size_t>(j.outcome.verdict);
            ++counts[v];
            ++total[v];
            ++by_kind[j.mutation.kind][v];
            most = std::max(most, j.outcome.insns);
            digest.add(p->name + ":" + std::to_string(j.index) + " " + j.mutation.describe() + " " +
                       verdict_name(j.outcome.verdict) + " " + std::to_string(j.outcome.insns));
        }
        std::printf("%s: %zu runs: %zu success, %zu data error, %zu faults; most instructions %llu "
                    "(%.1f a byte, %.1f%% of the budget)\n",
                    p->name.c_str(), p->runs, counts[0], counts[1], counts[2], static_cast<unsigned long long>(most),
                    static_cast<double>(most) / p->kernel_size,
                    100.0 * static_cast<double>(most) / static_cast<double>(p->config.budget));
        for (const auto& [kind, c] : by_kind)
            std::printf("  %-9s %5zu runs: %zu success, %zu data error, %zu faults\n", campaign::to_string(kind),
                        c[0] + c[1] + c[2], c[0], c[1], c[2]);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("campaign: seed %llu: %zu runs, %zu success, %zu data error, %zu faults; %u workers, %.1f s; "
                "digest %016llx\n",
                static_cast<unsigned long long>(o.seed), jobs.size(), total[0], total[1], total[2], n, seconds,
                static_cast<unsigned long long>(digest.h));
    return total[2] == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(parse(argc, argv));
    } catch (const Usage& e) {
        std::fprintf(stderr, "stream_campaign: %s\n(stream_campaign --help for usage)\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stream_campaign: %s\n", e.what());
        return 2;
    }
}
