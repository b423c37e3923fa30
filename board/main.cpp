// board: boots an image file or a raw program on the emulated board and reports the run.
#include "board/board.h"
#include "board/image.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Raw string, printed byte for byte by --help, so its line breaks and indentation are the output's
// own. The option names must match the chain of comparisons in main, and the exit status table
// must match exit_status; nothing ties them together at compile time.
const char usage[] = R"(Usage: board [options] IMAGE
       board [options] --raw ADDR FILE
Boots IMAGE (an ELF32 big-endian MIPS image file: each loadable segment at its p_paddr,
entered at e_entry) or a raw program FILE (placed at ADDR, entered at its first byte) on the
emulated board, and prints its console and how the run ended.

Boot monitor:
  --run-addr ADDR      place the image at ADDR and enter it there (0x81800000, 0xa0060000, ...)
  --a0 V ... --a3 V    argument registers at entry (default 0xa0a0a0a0 ... 0xa3a3a3a3)
  --status V           what an mfc0 of Status returns before any mtc0 (default 0x00400004)
  --config V           what an mfc0 of Config returns before any mtc0 (default: the core's
                       own with K0 = 2: 0x80008082 on the 4kc, whose AR field says Release 1,
                       0x80008482 on the 24kc and the 74kc, Release 2)
Board:
  --cpu CORE           the processor: 4kc (MIPS32 Release 1; Release 2 instructions raise
                       RI), 24kc or 74kc (Release 2); default 24kc. The 74kc runs as
                       Unicorn's 74Kf, which adds an FPU
  --ram MIB            RAM from physical 0, in MiB (default 32)
  --lsr SCRIPT         line status script, comma-separated items:
                         ready        THRE shows at once (default)
                         after=K      K busy reads at the start and after each THR write
                         first=K      K busy reads at the start only
                         never        THRE never shows
                         stuck=N      THRE never shows again after the N-th THR write
                         ready-value=V, busy-value=V   the LSR words (default 0x60, 0x00)
Run:
  --budget N           instructions before the run ends as `budget` (default 3000000000)
  --allow A:B          a region the run may write, [A, B); also A+SIZE; repeatable.
                       RAM changed elsewhere is listed (with no --allow, every change)
  --symbols FILE       the loader's unwrapped ELF, GNU ld map or nm output: counts per routine
  --stop-at-kernel     end the run when the loader jumps to the kernel (default: let the
                       kernel run on, so that its own console output shows)
  --no-locate          do not replay a run that ends in an exception or fault to find its PC
  --expect END         what counts as success: kernel (default) or halt, for a program that
                       is meant to end in its own halt
Output:
  --json               the whole result as JSON
  --uart-log           list every UART access
  --full-cache-trace   list every CACHE operation
  -h, --help           this text

Exit status:
  0  the run reached the kernel: it ended at the kernel entry (--stop-at-kernel) or the
     kernel ran on to its own halt; with --expect halt, the run ended in a halt
  1  an exception, a fault or a spent budget (in the kernel too)
  2  bad options, or a file that cannot be read or an image the boot monitor refuses
  3  the run ended in a halt short of the kernel, such as the loader's halt after a bad
     stream; with --expect halt, the run ended at the kernel entry instead
)";

// Thrown by the option parsers below and caught by the first try block in main, which adds the
// prefix and returns 2. It does not derive from std::exception, so a handler for that type would
// miss it.
struct UsageError {
    std::string what;
};

// Parses the whole of text as an unsigned number no larger than max. Base 0 lets the prefix choose
// the radix: 4096, 0x1000 and 010000 (octal) all give 4096. opt only names the option in the error
// message.
std::uint64_t number(const std::string& opt, const std::string& text, std::uint64_t max = 0xFFFFFFFFu) {
    // Empty text needs its own test: strtoull would return 0 with end on the terminator, which
    // looks like a valid zero.
    if (text.empty())
        throw UsageError{opt + " needs a number"};
    // strtoull sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // The errno test catches values past 64 bits even when max is ~0, where v > max cannot be
    // true. The end test refuses trailing text such as "12k". The minus test is needed because
    // strtoull accepts a sign and negates: "-1" would come back as the largest 64-bit value.
    if (errno != 0 || *end != '\0' || text[0] == '-' || v > max)
        throw UsageError{opt + ": bad number '" + text + "'"};
    return v;
}

std::uint32_t u32(const std::string& opt, const std::string& text) {
    // The cast loses nothing, as the default max already limits the value to 32 bits.
    return static_cast<std::uint32_t>(number(opt, text));
}

// Turns one --allow value into a half-open range. "0x80000000:0x80000100" and "0x80000000+0x100"
// both give begin 0x80000000 and end 0x80000100.
board::Region region(const std::string& text) {
    const auto colon = text.find(':');
    const auto plus = text.find('+');
    board::Region g;
    // The colon is looked for first, so text holding both marks is split at the colon and the part
    // with the plus then fails in number.
    if (colon != std::string::npos) {
        g.begin = u32("--allow", text.substr(0, colon));
        g.end = u32("--allow", text.substr(colon + 1));
    } else if (plus != std::string::npos) {
        g.begin = u32("--allow", text.substr(0, plus));
        // The addition is modulo 2^32. A size that carries past the top leaves end below begin,
        // and the check after the branches refuses it.
        g.end = g.begin + u32("--allow", text.substr(plus + 1));
    } else {
        throw UsageError{"--allow takes BEGIN:END or BEGIN+SIZE, not '" + text + "'"};
    }
    if (g.end <= g.begin)
        throw UsageError{"--allow " + text + ": the region is empty"};
    return g;
}

// Builds the script from left to right, starting from the defaults of UartScript, so a later item
// overrides an earlier one that sets the same field.
board::UartScript lsr_script(const std::string& text) {
    board::UartScript s;
    std::size_t pos = 0;
    // The bound is <= so that an empty last item is still looked at: "ready," makes a second pass
    // with an empty key and is refused as unknown, as is an empty script.
    while (pos <= text.size()) {
        const std::size_t comma = text.find(',', pos);
        const std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        const std::size_t eq = item.find('=');
        // Without '=', eq is npos and substr yields the whole item as the key. val is then empty,
        // so "after" alone fails in number with "needs a number".
        const std::string key = item.substr(0, eq);
        const std::string val = eq == std::string::npos ? "" : item.substr(eq + 1);
        // Accepted without touching s. With a value, as in "ready=1", neither this branch nor the
        // next one matches and the item is refused.
        if (key == "ready" && eq == std::string::npos) {
        } else if (key == "never" && eq == std::string::npos) {
            s.never_ready = true;
        } else if (key == "after") {
            // Sets both counts, so order matters: "after=5,first=2" gives 2 busy reads at the
            // start and 5 after each write, while "first=2,after=5" gives 5 for both.
            s.busy_first = s.busy_after_write = u32("--lsr after", val);
        } else if (key == "first") {
            s.busy_first = u32("--lsr first", val);
        } else if (key == "stuck") {
            s.stuck_after_write = u32("--lsr stuck", val);
            if (s.stuck_after_write == 0)
                throw UsageError{"--lsr stuck=N counts writes from 1; for no ready at all, use never"};
        } else if (key == "ready-value") {
            s.ready_value = u32("--lsr ready-value", val);
        } else if (key == "busy-value") {
            s.busy_value = u32("--lsr busy-value", val);
        } else {
            throw UsageError{"--lsr: unknown item '" + item + "'"};
        }
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return s;
}

// What the caller counts as success; it affects only the exit status, not the run.
enum class Expect { kernel, halt };

// The exit status for how the run ended; see the usage text.
int exit_status(const board::RunResult& r, Expect expect) {
    switch (r.end.kind) {
    case board::EndKind::kernel:
        return expect == Expect::kernel ? 0 : 3;
    case board::EndKind::halt:
        // With the kernel followed, its own halt is how a good boot ends.
        return expect == Expect::halt || r.kernel ? 0 : 3;
    // These three give 1 whichever end was expected, even if the kernel had been entered.
    case board::EndKind::exception:
    case board::EndKind::fault:
    case board::EndKind::budget:
        break;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    board::BoardConfig cfg;
    // Following the kernel is the default here; --stop-at-kernel clears it.
    cfg.follow_kernel = true;
    std::string image, raw_file;
    // Optional rather than a plain number because 0 is a valid ADDR; whether it is set also tells
    // later code that --raw was given.
    std::optional<std::uint32_t> raw_addr;
    bool json = false, uart_log = false;
    Expect expect = Expect::kernel;

    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            // Takes the next argument as the current option's value and moves i past it, so the
            // loop does not read it again as an option. It is taken even if it starts with '-'.
            // The reference a stays bound to the option itself, so error messages still name it
            // after i has moved.
            auto value = [&]() -> const std::string& {
                if (i + 1 >= args.size())
                    throw UsageError{a + " needs a value"};
                return args[++i];
            };
            if (a == "-h" || a == "--help") {
                std::cout << usage;
                return 0;
            } else if (a == "--raw") {
                // Two separate statements keep the order: ADDR is consumed before FILE.
                raw_addr = u32(a, value());
                raw_file = value();
            } else if (a == "--run-addr") {
                cfg.run_addr = u32(a, value());
            } else if (a.size() == 4 && a.rfind("--a", 0) == 0 && a[3] >= '0' && a[3] <= '3') {
                cfg.args[a[3] - '0'] = u32(a, value());
            } else if (a == "--status") {
                cfg.status = u32(a, value());
            } else if (a == "--config") {
                cfg.config = u32(a, value());
            } else if (a == "--cpu") {
                const std::string& name = value();
                const auto cpu = board::cpu_from_string(name);
                if (!cpu)
                    throw UsageError{"--cpu: unknown core '" + name + "' (4kc, 24kc or 74kc)"};
                cfg.cpu = *cpu;
            } else if (a == "--ram") {
                // The board says which sizes it takes.
                cfg.ram_mib = u32(a, value());
            } else if (a == "--lsr") {
                // Replaces the whole script, so a second --lsr does not add to the first.
                cfg.uart = lsr_script(value());
            } else if (a == "--budget") {
                // The budget is the one option that may use the full 64 bits; the others stop at
                // 32.
                cfg.budget = number(a, value(), ~0ull);
            } else if (a == "--allow") {
                cfg.allowed.push_back(region(value()));
            } else if (a == "--symbols") {
                cfg.symbols = value();
            } else if (a == "--stop-at-kernel") {
                cfg.follow_kernel = false;
            } else if (a == "--no-locate") {
                cfg.locate_faults = false;
            } else if (a == "--expect") {
                const std::string& end = value();
                if (end == "kernel")
                    expect = Expect::kernel;
                else if (end == "halt")
                    expect = Expect::halt;
                else
                    throw UsageError{"--expect takes kernel or halt, not '" + end + "'"};
            } else if (a == "--json") {
                json = true;
            } else if (a == "--uart-log") {
                uart_log = true;
            } else if (a == "--full-cache-trace") {
                cfg.full_cache_trace = true;
            } else if (!a.empty() && a[0] == '-') {
                throw UsageError{"unknown option " + a};
            } else if (image.empty()) {
                image = a;
            } else {
                throw UsageError{"more than one image: " + image + ", " + a};
            }
        }
        // True when neither or both were given: with no image and no --raw both sides are true,
        // with an image and --raw both are false. raw_addr then picks the message.
        if (image.empty() == !raw_addr)
            throw UsageError{raw_addr ? "give either an image or --raw, not both" : "no image given"};
    } catch (const UsageError& e) {
        std::cerr << "board: " << e.what << "\n(board --help lists the options)\n";
        return 2;
    }

    try {
        board::Board b(cfg);
        // read_file runs inside this try block, so an Error from it ends with status 2, like one
        // from the board.
        const board::RunResult r = raw_addr ? b.boot_raw(board::read_file(raw_file), *raw_addr) : b.boot_image(image);
        // The report is printed before the status is worked out, so a run that failed still shows
        // its output. --uart-log matters only to the text form.
        std::cout << (json ? board::to_json(r) : board::to_text(r, uart_log));
        return exit_status(r, expect);
    } catch (const board::Error& e) {
        std::cerr << "board: " << e.what() << "\n";
        return 2;
    }
}
