// Boot benchmark: builds the image for a kernel, boots it on the emulated board and prints
// what the boot costs, phase by phase, against the LZMA SDK's decoder alone on the same
// stream; and what the image costs, in bytes and in build time.
#include "board/board.h"
#include "boot/image/elf_symbols.h"
#include "boot/image/run.h"
#include "boot/layout.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Decoder names are archive names without "lib" and ".a", which main adds. An empty workdir stands
// for a temporary directory that a completed run removes again.
struct Options {
    std::string kernel = REFERENCE_KERNEL;
    std::vector<std::string> decoders = {"lzmadec"};
    std::string workdir;
};

// The caller picks the stream: help that was asked for goes to stdout with status 0, a bad command
// line gets the same text on stderr with status 2.
void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: boot_bench [--kernel FILE] [--decoders all|NAME,...] [--workdir DIR]\n"
                 "Builds the image for KERNEL (default: the reference kernel), boots it on the\n"
                 "emulated board and prints instructions per phase and per kernel byte, the SDK's\n"
                 "decoder alone on the same stream, the bytes before the payload and the image\n"
                 "build's time against lzma_alone's.\n"
                 "  --decoders  decoder archives of the target build to compare: lzmadec (the one\n"
                 "              images use), lzmadec_O2, lzmadec_O2_sizeopt, lzmadec_Os,\n"
                 "              lzmadec_Os_sizeopt, or all\n");
}

// The steady clock cannot jump when the host's time is set, so a difference is never negative.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Phases of a boot, by the routine (or start-up label) the instructions ran in.
const char* phase_of(const std::string& name) {
    // Keys must match the symbol names the board reports, letter for letter, parameter list
    // included. A renamed routine falls through to the looser rules below.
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
    if (name.rfind("LzmaDec", 0) == 0 || name == "memcpy") return "decoding";
    // Any other routine in an unnamed namespace counts as console output, so a new helper
    // elsewhere in the loader needs its own entry in the map.
    if (name.find("(anonymous namespace)::") == 0 && name.find("read_le32") == std::string::npos)
        return "console output";  // the formatter's own helpers
    // The board's "(no symbol)" entry, for counts that no symbol covers, lands here too.
    return "start-up, rest";
}

// Rows in print order. Each string phase_of can return must be here: a phase left out would still
// enter the sum but get no row.
const char* const phase_order[] = {"start-up copy", "start-up cache pass", "start-up, rest",
                                   "header", "workspace fill", "decoding",
                                   "kernel cache pass", "console output"};

// wall is host time spent emulating, in seconds; the board's own cost is the instruction count in
// result.
struct Boot {
    board::RunResult result;
    double wall = 0;
};

// Without run_addr the image is entered at its own addresses; with one, the board shifts it so
// that its first segment starts there.
Boot boot(const std::string& image, const std::string& symbols, std::optional<std::uint32_t> run_addr,
          std::uint64_t budget) {
    board::BoardConfig c;
    c.symbols = symbols;
    c.run_addr = run_addr;
    c.budget = budget;
    // Locating a fault would replay the boot and add to the wall time, and main needs just the
    // kind of ending.
    c.locate_faults = false;
    board::Board b(c);
    // The clock starts after the board is constructed, but still covers reading the image, filling
    // RAM and collecting the results.
    const auto t0 = std::chrono::steady_clock::now();
    Boot out{b.boot_image(image), 0};
    out.wall = seconds_since(t0);
    return out;
}

std::uint64_t file_size(const std::string& path) { return fs::file_size(path); }

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the current option and advances i, so the loop does not read it
        // as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) { usage(stderr); std::exit(2); }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") { usage(stdout); return 0; }
        else if (a == "--kernel") o.kernel = value();
        else if (a == "--workdir") o.workdir = value();
        else if (a == "--decoders") {
            const std::string v = value();
            o.decoders.clear();
            if (v == "all") {
                o.decoders = {"lzmadec_O2", "lzmadec_O2_sizeopt", "lzmadec_Os", "lzmadec_Os_sizeopt"};
            } else {
                // The bound includes v.size() so that the piece after the last comma is taken. For
                // "a,b", p is 0, then 2, and 4 ends the loop; "a," also yields an empty name.
                for (std::size_t p = 0, q; p <= v.size(); p = q + 1) {
                    q = v.find(',', p);
                    if (q == std::string::npos) q = v.size();
                    o.decoders.push_back(v.substr(p, q - p));
                }
            }
        } else { usage(stderr); return 2; }
    }
    if (!fs::is_regular_file(o.kernel)) {
        std::fprintf(stderr, "boot_bench: no kernel file %s\n", o.kernel.c_str());
        return 1;
    }
    // The process id keeps runs at the same time out of each other's files.
    const fs::path work = o.workdir.empty() ? fs::temp_directory_path() / ("boot_bench." + std::to_string(getpid()))
                                            : fs::path(o.workdir);
    fs::create_directories(work);
    const std::string log = (work / "tools.log").string();
    const std::uint64_t kernel_size = file_size(o.kernel);

    // An exception from here on ends in one message and status 1. The work directory then stays,
    // with the tools' log in it.
    try {
        // Compression alone, then the whole image build, on the same kernel.
        auto t0 = std::chrono::steady_clock::now();
        // Besides being timed, this output is the stream handed to each decoder below, so that all
        // of them decode the same bytes.
        image::run_tool({LZMA_ALONE, "e", o.kernel, (work / "kernel.lzma").string(), "-lc1", "-lp2",
                         "-pb2", "-d23"}, work.string(), log);
        const double t_lzma = seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        image::run_tool({MKIMAGE_EXE, "--loader-elf", (work / "loader.elf").string(), o.kernel,
                         (work / "image.elf").string()}, work.string(), log);
        const double t_image = seconds_since(t0);
        const std::string stream = (work / "kernel.lzma").string();

        std::printf("kernel: %s, %llu bytes\n", o.kernel.c_str(), static_cast<unsigned long long>(kernel_size));
        std::printf("image build: %.2f s, lzma_alone alone: %.2f s, ratio %.3f\n", t_image, t_lzma,
                    t_image / t_lzma);

        // The limit grows with the kernel: 1,000,000 bytes allow 450 million instructions. A boot
        // that exceeds it ends as budget, which the check below rejects.
        const std::uint64_t budget = 400 * kernel_size + 50'000'000;
        for (const std::string& dec : o.decoders) {
            const std::string lib = std::string(TARGET_BIN) + "/boot/lib" + dec + ".a";
            const fs::path dir = work / dec;
            fs::create_directories(dir);
            const std::string img = (dir / "image.elf").string(), elf = (dir / "loader.elf").string();
            image::run_tool({MKIMAGE_EXE, "--lib", CONSOLE_LIB, "--lib", LOADER_LIB, "--lib", lib,
                             "--loader-elf", elf, "--stream", stream, img}, dir.string(), log);
            const std::string bare = (dir / "bare.elf").string(), bare_elf = (dir / "bare-linked.elf").string();
            // Same decoder archive and stream, but without the console and loader libraries, so
            // the difference in instructions is the loader's own.
            image::run_tool({MKIMAGE_EXE, "--ldscript", BARE_LDSCRIPT, "--lib", BARE_LIB, "--lib", lib,
                             "--loader-elf", bare_elf, "--stream", stream, bare}, dir.string(), log);

            const auto sym = image::read_elf_symbols(elf, {"payload_start", "payload_end"});
            const Boot loader = boot(img, elf, std::nullopt, budget);
            // bare_decode does not move itself, so it is placed at its link address from the
            // start.
            const Boot alone = boot(bare, bare_elf, LOADER_LINK_ADDR, budget);
            const board::RunResult& r = loader.result;
            // The loader must reach the kernel and the bare decoder its final halt, or the counts
            // would cover unfinished work. The kernel ending also guarantees that r.kernel, read
            // below, is set.
            if (r.end.kind != board::EndKind::kernel || alone.result.end.kind != board::EndKind::halt) {
                std::fprintf(stderr, "boot_bench: %s: the boot ended in %s, the bare decoder in %s\n",
                             dec.c_str(), board::to_string(r.end.kind), board::to_string(alone.result.end.kind));
                return 1;
            }

            std::map<std::string, std::uint64_t> phases;
            for (const auto& s : r.insns.by_symbol) phases[phase_of(s.name)] += s.insns;
            // Code that ran before the loader moved is listed separately; a routine that ran at
            // both addresses is summed into one phase.
            for (const auto& s : r.insns.before_loader_by_symbol) phases[phase_of(s.name)] += s.insns;
            // Instructions up to the kernel's entry, without its first block.
            const std::uint64_t total = r.kernel->insns;
            // Instructions outside the image's two address ranges belong to no symbol. Adding them
            // to the rest makes the rows sum to the total: with 1000 in all and 990 counted, 10
            // are added.
            std::uint64_t counted = 0;
            for (const auto& [name, n] : phases) counted += n;
            if (counted < total) phases["start-up, rest"] += total - counted;

            const double per_byte = double(total) / kernel_size;
            const double bare_per_byte = double(alone.result.insns.total) / kernel_size;
            std::printf("\ndecoder %s\n", dec.c_str());
            std::printf("  %-22s %14s %12s\n", "phase", "instructions", "per byte");
            // Indexing the map creates a missing phase as zero, so a phase that never ran still
            // gets its row.
            for (const char* p : phase_order)
                std::printf("  %-22s %14llu %12.3f\n", p, static_cast<unsigned long long>(phases[p]),
                            double(phases[p]) / kernel_size);
            std::printf("  %-22s %14llu %12.3f\n", "boot, in all", static_cast<unsigned long long>(total), per_byte);
            std::printf("  %-22s %14llu %12.3f\n", "SDK decoder alone",
                        static_cast<unsigned long long>(alone.result.insns.total), bare_per_byte);
            // The kernel size cancels out, leaving the ratio of instructions: 1.0200 means the
            // whole boot costs 2% more than decoding alone.
            std::printf("  boot / decoder alone: %.4f\n", per_byte / bare_per_byte);
            // The image starts at the link address, so the payload's offset from it is the size of
            // what precedes it.
            std::printf("  code and messages before the payload: %u bytes\n", sym.at("payload_start") - LOADER_LINK_ADDR);
            std::printf("  payload: %u bytes for a kernel of %llu (%.2f%%)\n",
                        sym.at("payload_end") - sym.at("payload_start"), static_cast<unsigned long long>(kernel_size),
                        100.0 * (sym.at("payload_end") - sym.at("payload_start")) / kernel_size);
            std::printf("  board model: boot %.2f s, decoder alone %.2f s\n", loader.wall, alone.wall);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "boot_bench: %s\n", e.what());
        return 1;
    }
    // A directory named by the user is kept, with its images and log.
    if (o.workdir.empty()) fs::remove_all(work);
    return 0;
}
