// Boot benchmark: builds the image for a kernel, boots it on the emulated board and prints
// what the boot costs, phase by phase, against the LZMA SDK's decoder alone on the same
// stream; and what the image costs, in bytes and in build time.
#include "board/board.h"
#include "boot/image/elf_symbols.h"
#include "boot/image/run.h"
#include "boot/layout.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The decoder archives of the target build (boot/CMakeLists.txt): lzmadec is the one images
// are built with, the others its flag variants, which `all` compares, and the Release 2
// instruction set against the Release 1 that every image is built for.
const std::string images_decoder = "lzmadec";
// bench() turns each name into lib<name>.a under TARGET_BIN/boot and into a subdirectory of the
// work directory, so an entry must match a built archive. usage_text spells the same names out by
// hand and has to be kept in step.
const std::vector<std::string> all_decoders = {"lzmadec_O2", "lzmadec_O2_sizeopt", "lzmadec_Os",
                                               "lzmadec_Os_sizeopt", "lzmadec_Os_mips32r2"};

// The image build is timed against lzma_alone alone this many times: one pair of runs swings
// by a fifth from one benchmark to the next.
constexpr int timing_pairs = 3;

// An empty workdir means none was named: bench() then makes a temporary directory and removes it
// at the end.
struct Options {
    std::string kernel = REFERENCE_KERNEL;
    std::vector<std::string> decoders = {images_decoder};
    std::string workdir;
};

const char usage_text[] =
    "usage: boot_bench [--kernel FILE] [--decoders all|NAME,...] [--workdir DIR]\n"
    "\n"
    "Builds the image for a kernel, boots it on the emulated board and prints, each figure as\n"
    "it is measured: the image build's time against lzma_alone's on the same kernel (median,\n"
    "min and max of alternating runs), then per decoder the bytes before the payload, the\n"
    "instructions per boot phase and per kernel byte, and the LZMA SDK's decoder alone on the\n"
    "same stream (a bare program with nothing around it).\n"
    "\n"
    "  --kernel FILE         the raw kernel to compress and boot, built to run at 0x80060000\n"
    "                        and entered at its first byte (default: the reference kernel\n"
    "                        the build makes)\n"
    "  --decoders LIST       decoder archives of the target build to link and boot, comma-\n"
    "                        separated: lzmadec (the one images use, the default), lzmadec_O2,\n"
    "                        lzmadec_O2_sizeopt, lzmadec_Os, lzmadec_Os_sizeopt,\n"
    "                        lzmadec_Os_mips32r2 (-Os for MIPS32 Release 2, which images never\n"
    "                        use: what Release 1 costs), or all (the five variants)\n"
    "  --workdir DIR         keep the stream, the images, the linked loaders and the tools'\n"
    "                        log in DIR (created if missing); default: a temporary directory,\n"
    "                        removed at the end\n"
    "  -h, --help            this text\n"
    "\n"
    "Exit status: 0 done, 1 a build or a boot failed, 2 bad usage.\n";

// A type of its own so that main() can answer bad usage with status 2. It derives from
// std::runtime_error, so its handler has to stand before the one for std::exception.
struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string decoder_choices() {
    std::string s = images_decoder + ", ";
    for (const std::string& n : all_decoders) s += n + ", ";
    return s + "or all";
}

// Splits at commas and keeps the order given; a name given twice is measured twice. The loop runs
// while p <= size, so an empty list or a trailing comma yields an empty name, which is rejected:
// "lzmadec," gives "lzmadec", then "" at p = 8.
std::vector<std::string> parse_decoders(const std::string& list) {
    std::vector<std::string> out;
    for (std::size_t p = 0, q; p <= list.size(); p = q + 1) {
        q = list.find(',', p);
        if (q == std::string::npos) q = list.size();
        const std::string name = list.substr(p, q - p);
        if (name == "all") {
            out.insert(out.end(), all_decoders.begin(), all_decoders.end());
            continue;
        }
        const bool known =
            name == images_decoder || std::find(all_decoders.begin(), all_decoders.end(), name) != all_decoders.end();
        if (!known) throw Usage("--decoders: no decoder '" + name + "'; choose from " + decoder_choices());
        out.push_back(name);
    }
    return out;
}

// Takes options from left to right, the last of a kind winning. --help exits on the spot, before
// later arguments are looked at. The argument after an option is its value even if it starts with
// a dash.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            std::exit(0);
        }
        if (a != "--kernel" && a != "--workdir" && a != "--decoders") throw Usage("unknown option: " + a);
        if (i + 1 >= argc) throw Usage(a + " takes a value");
        const std::string v = argv[++i];
        if (a == "--kernel") o.kernel = v;
        else if (a == "--workdir") o.workdir = v;
        else o.decoders = parse_decoders(v);
    }
    // Checked after the loop so that the default kernel is covered too, and before bench() creates
    // anything on disk.
    if (!fs::is_regular_file(o.kernel)) throw Usage("--kernel: no file " + o.kernel);
    return o;
}

// Counts as the board tool prints them: 15,926,717.
std::string grouped(std::uint64_t v) {
    std::string s = std::to_string(v);
    // Works from the right, so an inserted comma never shifts a position still to come: 15926717
    // has 8 digits, i = 5 gives 15926,717 and i = 2 gives 15,926,717. The index is signed because
    // it goes to zero or below for three digits or fewer.
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
    return s;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Phases of a boot, by the routine (or start-up label) the instructions ran in.
const char* phase_of(const std::string& name) {
    // Exact names are tried before the patterns below. The phase texts double as keys: bench()
    // sums under them and looks them up through phase_order, so both places must spell them alike.
    static const std::map<std::string, const char*> phases = {
        {"startup_copy", "start-up copy"},
        {"startup_cache_pass", "start-up cache pass"},
        {"read_stream_header", "header"},
        {"stream_next_byte", "header"},
        {"(anonymous namespace)::read_le32()", "header"},
        {"decode_kernel", "workspace fill"},
        {"boot_kernel", "kernel cache pass"},
        {"uart_tx_byte", "console output"},
        {"con_write", "console output"},
        {"lp_Print", "console output"},
        {"con_printf", "console output"},
        {"format_number", "console output"},
    };
    if (const auto it = phases.find(name); it != phases.end()) return it->second;
    // rfind at position 0 is a prefix test. All of memcpy is charged to decoding, whoever calls
    // it.
    if (name.rfind("LzmaDec", 0) == 0 || name == "memcpy") return "decoding";
    if (name.find("(anonymous namespace)::") == 0 && name.find("read_le32") == std::string::npos)
        return "console output";  // the formatter's own helpers
    // Whatever matches nothing lands here, the board's "(no symbol)" entry included, so no counted
    // instruction is lost.
    return "start-up, rest";
}

// The order of the printed rows. A phase that phase_of() returns but this list lacks would be
// summed and never printed; a text that differs from phase_of()'s would print as zero.
const char* const phase_order[] = {"start-up copy", "start-up cache pass", "start-up, rest",
                                   "header", "workspace fill", "decoding",
                                   "kernel cache pass", "console output"};

// wall is host time in seconds, the cost of emulating; the figures for the target itself are the
// instruction counts in result.
struct Boot {
    board::RunResult result;
    double wall = 0;
};

// symbols names the linked ELF whose symbols the counts are charged to. Without run_addr the image
// is entered at its own addresses; with it the board shifts all segments so that the first one
// lands there.
Boot boot(const std::string& image, const std::string& symbols, std::optional<std::uint32_t> run_addr,
          std::uint64_t budget) {
    board::BoardConfig c;
    c.symbols = symbols;
    c.run_addr = run_addr;
    c.budget = budget;
    // Locating a fault replays the whole boot, which would go into the wall time; the callers only
    // need to know how the run ended.
    c.locate_faults = false;
    board::Board b(c);
    // The clock covers all of boot_image(): reading the file, filling RAM and comparing it
    // afterwards, as well as the run.
    const auto t0 = std::chrono::steady_clock::now();
    Boot out{b.boot_image(image), 0};
    out.wall = seconds_since(t0);
    return out;
}

std::uint64_t file_size(const std::string& path) { return fs::file_size(path); }

// The temporary work directory goes on every way out; one the user named stays.
struct WorkDir {
    fs::path path;
    bool remove = false;
    ~WorkDir() {
        // The overload with an error code reports failure instead of throwing; an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        if (remove) fs::remove_all(path, ignored);
    }
};

// Sorts its own copy, so the caller's order stays. v must not be empty, which is why timing_pairs
// has to be at least 1. An even count averages the middle two: {4, 1, 3, 2} gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Compression alone against the whole image build, on the same kernel, in pairs whose order
// alternates: a drift in the machine's speed, or a cost of going first, then falls on both.
void time_image_build(const Options& o, const fs::path& work, const std::string& log) {
    std::printf("image build against lzma_alone alone, %d pairs in alternating order:\n", timing_pairs);
    auto timed = [&](const std::vector<std::string>& argv) {
        const auto t0 = std::chrono::steady_clock::now();
        image::run_tool(argv, work.string(), log);
        return seconds_since(t0);
    };
    // The output is more than a by-product of the timing: bench() feeds this kernel.lzma to every
    // decoder afterwards. -d23 asks for a dictionary of 2^23 bytes, 8 MiB.
    const std::vector<std::string> compress = {LZMA_ALONE, "e", o.kernel, (work / "kernel.lzma").string(),
                                               "-lc1", "-lp2", "-pb2", "-d23"};
    // Takes the raw kernel, where the builds in bench() pass a finished --stream, so compression
    // is part of the time measured here.
    const std::vector<std::string> build_image = {MKIMAGE_EXE, "--loader-elf", (work / "loader.elf").string(),
                                                  o.kernel, (work / "image.elf").string()};
    std::vector<double> lzma, build, ratio;
    for (int i = 0; i < timing_pairs; ++i) {
        std::printf("  pair %d:", i + 1);
        for (int k = 0; k < 2; ++k) {
            // Pair 1 runs lzma_alone first, pair 2 the image build, pair 3 lzma_alone again.
            if ((i + k) % 2 == 0) {
                lzma.push_back(timed(compress));
                std::printf(" lzma_alone %.2f s%s", lzma.back(), k ? "" : ",");
            } else {
                build.push_back(timed(build_image));
                std::printf(" image build %.2f s%s", build.back(), k ? "" : ",");
            }
            // stdout is line buffered and the line is not finished yet; without this a figure
            // would wait for the end of its pair.
            std::fflush(stdout);
        }
        // Each pair has added exactly one entry to both vectors, in whichever order, so the two
        // back() values belong together.
        ratio.push_back(build.back() / lzma.back());
        std::printf(": ratio %.3f\n", ratio.back());
    }
    std::printf("  ratio: median %.3f, min %.3f, max %.3f (image build median %.2f s, lzma_alone %.2f s)\n",
                median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()), median(build), median(lzma));
}

int bench(const Options& o) {
    WorkDir work;
    work.remove = o.workdir.empty();
    work.path = work.remove ? fs::temp_directory_path() / ("boot_bench." + std::to_string(getpid()))
                            : fs::path(o.workdir);
    fs::create_directories(work.path);
    const std::string log = (work.path / "tools.log").string();
    const std::uint64_t kernel_size = file_size(o.kernel);

    std::printf("kernel: %s, %s bytes\n", o.kernel.c_str(), grouped(kernel_size).c_str());
    // Has to come before the loop, which reads the kernel.lzma it leaves behind.
    time_image_build(o, work.path, log);
    const std::string stream = (work.path / "kernel.lzma").string();

    // A ceiling that stops a hung boot: 400 instructions per kernel byte plus 50 million for costs
    // that do not grow with the kernel. A kernel of 4,000,000 bytes gets 1,650,000,000. A run that
    // exceeds it ends in EndKind::budget and counts as failed.
    const std::uint64_t budget = 400 * kernel_size + 50'000'000;
    for (const std::string& dec : o.decoders) {
        std::printf("\ndecoder %s\n", dec.c_str());
        const std::string lib = std::string(TARGET_BIN) + "/boot/lib" + dec + ".a";
        const fs::path dir = work.path / dec;
        fs::create_directories(dir);
        const std::string img = (dir / "image.elf").string(), elf = (dir / "loader.elf").string();
        image::run_tool({MKIMAGE_EXE, "--lib", CONSOLE_LIB, "--lib", LOADER_LIB, "--lib", lib, "--loader-elf", elf,
                         "--stream", stream, img}, dir.string(), log);
        const auto sym = image::read_elf_symbols(elf, {"payload_start", "payload_end"});
        const std::uint32_t payload = sym.at("payload_end") - sym.at("payload_start");
        // The loader is linked to start at LOADER_LINK_ADDR, so the distance from there to
        // payload_start is everything ahead of the payload.
        std::printf("  code and messages before the payload: %s bytes\n",
                    grouped(sym.at("payload_start") - LOADER_LINK_ADDR).c_str());
        std::printf("  payload: %s bytes for a kernel of %s (%.2f%%)\n", grouped(payload).c_str(),
                    grouped(kernel_size).c_str(), 100.0 * payload / kernel_size);

        const Boot loader = boot(img, elf, std::nullopt, budget);
        const board::RunResult& r = loader.result;
        // Only arrival at the kernel counts as a boot. The board fills in r.kernel before it ends
        // a run this way, so r.kernel can be dereferenced below.
        if (r.end.kind != board::EndKind::kernel) {
            std::fprintf(stderr, "boot_bench: %s: the boot ended in %s\n", dec.c_str(), board::to_string(r.end.kind));
            return 1;
        }
        std::map<std::string, std::uint64_t> phases;
        // Two lists that do not overlap: what ran at the link address, and what ran at the entry
        // address before the loader had moved. Start-up code can appear in both, so they are
        // added.
        for (const auto& s : r.insns.by_symbol) phases[phase_of(s.name)] += s.insns;
        for (const auto& s : r.insns.before_loader_by_symbol) phases[phase_of(s.name)] += s.insns;
        const std::uint64_t total = r.kernel->insns;
        std::uint64_t counted = 0;
        for (const auto& [name, n] : phases) counted += n;
        // Blocks outside both ranges are in neither list. The difference goes to the remainder so
        // that the rows add up to the total: 1,000 in all with 990 counted adds 10. The test keeps
        // the unsigned subtraction from wrapping.
        if (counted < total) phases["start-up, rest"] += total - counted;
        const double per_byte = double(total) / kernel_size;
        std::printf("  %-22s %16s %12s\n", "phase", "instructions", "per byte");
        for (const char* p : phase_order)
            std::printf("  %-22s %16s %12.3f\n", p, grouped(phases[p]).c_str(), double(phases[p]) / kernel_size);
        std::printf("  %-22s %16s %12.3f   (board model %.2f s)\n", "boot, in all", grouped(total).c_str(), per_byte,
                    loader.wall);

        const std::string bare = (dir / "bare.elf").string(), bare_elf = (dir / "bare-linked.elf").string();
        // The same decoder archive and the same stream as above, but with BARE_LIB and its linker
        // script in place of the loader and console libraries, so the two runs differ only in what
        // surrounds the decoder.
        image::run_tool({MKIMAGE_EXE, "--ldscript", BARE_LDSCRIPT, "--lib", BARE_LIB, "--lib", lib, "--loader-elf",
                         bare_elf, "--stream", stream, bare}, dir.string(), log);
        // Placed straight at its link address, so it runs where it was linked without being copied
        // first.
        const Boot alone = boot(bare, bare_elf, LOADER_LINK_ADDR, budget);
        // This program never enters the kernel; it finishes in cpu::halt(), so halt is the
        // expected end here. For the same reason the count below is insns.total and not a count up
        // to kernel entry.
        if (alone.result.end.kind != board::EndKind::halt) {
            std::fprintf(stderr, "boot_bench: %s: the bare decoder ended in %s\n", dec.c_str(),
                         board::to_string(alone.result.end.kind));
            return 1;
        }
        const double bare_per_byte = double(alone.result.insns.total) / kernel_size;
        std::printf("  %-22s %16s %12.3f   (board model %.2f s)\n", "SDK decoder alone",
                    grouped(alone.result.insns.total).c_str(), bare_per_byte, alone.wall);
        // Instructions against instructions, not time: 1.0500 would mean that the whole boot takes
        // 5% more than the decoder alone.
        std::printf("  boot / decoder alone: %.4f\n", per_byte / bare_per_byte);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Each figure as it is measured, also into a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Catching here also guarantees that the stack unwinds, so that bench()'s WorkDir is destroyed
    // when a step throws.
    try {
        return bench(parse(argc, argv));
    } catch (const Usage& e) {
        std::fprintf(stderr, "boot_bench: %s\n(boot_bench --help for usage)\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "boot_bench: %s\n", e.what());
        return 1;
    }
}
