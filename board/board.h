// The emulated board: a MIPS32 big-endian core with RAM, the SoC's UART and a boot monitor,
// on which the loader's real cross-compiled code runs, and everything a run lets us observe.
#ifndef BOARD_BOARD_H
#define BOARD_BOARD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace board {

// Refused input: a malformed image file, a bad configuration, an unreadable file.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How the line status register's THRE bit (transmit holding register empty) behaves.
struct UartScript {
    std::uint32_t busy_first = 0;        // LSR reads that show busy before the first ready one
    std::uint32_t busy_after_write = 0;  // LSR reads that show busy after each THR write
    bool never_ready = false;            // THRE never shows
    std::uint32_t stuck_after_write = 0; // THRE never shows again after this many writes (0: off)
    std::uint32_t ready_value = 0x60;    // LSR word when ready: THRE and TEMT
    std::uint32_t busy_value = 0x00;     // LSR word when busy
};

// A byte range [begin, end) in KSEG0, KSEG1 or physical addresses: all name the same RAM.
struct Region {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

// The processor, by the cores of these SoCs. Unicorn has the 74K only with an FPU, so that
// one runs as its 74Kf; the loader uses no floating point.
enum class Cpu {
    mips4kc,   // MIPS32 Release 1: Release 2 instructions (ehb aside, a no-op) raise RI
    mips24kc,  // Release 2
    mips74kc,  // Release 2, with the DSP ASE
};
const char* to_string(Cpu cpu);  // "4kc", "24kc", "74kc"
std::optional<Cpu> cpu_from_string(const std::string& name);
// What an mfc0 of Config returns before any mtc0 when the run does not say: the core's
// own Config (M, BE, TLB, AR the release: 0 on the 4Kc, 1 on the others) with K0 = 2.
std::uint32_t default_config(Cpu cpu);

struct BoardConfig {
    Cpu cpu = Cpu::mips24kc;
    std::uint32_t ram_mib = 32;  // RAM from physical 0
    UartScript uart;
    // a0-a3 as the boot monitor leaves them.
    std::array<std::uint32_t, 4> args = {0xA0A0A0A0, 0xA1A1A1A1, 0xA2A2A2A2, 0xA3A3A3A3};
    // What the first mfc0 of Status and of Config return: BEV and ERL set; Config unset is
    // default_config(cpu).
    std::uint32_t status = 0x00400004;
    std::optional<std::uint32_t> config;
    // Place the image here (the first loadable segment; the others keep their offsets to it)
    // and enter it here, instead of at p_paddr and e_entry.
    std::optional<std::uint32_t> run_addr;
    std::uint64_t budget = 3'000'000'000;  // instructions before the run ends as `budget`
    // Regions the run may write. RAM changed anywhere else is listed in RunResult::changed;
    // with no regions every change is listed.
    std::vector<Region> allowed;
    std::string symbols;            // the loader's unwrapped ELF, a GNU ld map or nm output
    bool full_cache_trace = false;  // keep every CACHE operation, not only the per-site summary
    bool follow_kernel = false;     // after the loader's jump to the kernel, let the kernel run on
    bool locate_faults = true;      // on an exception or fault, replay the run to find its exact PC
};

enum class EndKind { kernel, halt, exception, budget, fault };
const char* to_string(EndKind kind);

struct End {
    EndKind kind = EndKind::budget;
    std::uint32_t pc = 0;      // kernel entry, the halt's branch, the faulting instruction
    bool pc_exact = true;      // false when only the block holding the instruction is known
    std::uint32_t code = 0;    // exception: the core's exception number
    std::string detail;        // exception name or fault description
};

// Registers at the moment control reached the kernel entry.
struct KernelEntry {
    std::array<std::uint32_t, 4> args{};
    std::uint32_t sp = 0;
    std::uint64_t insns = 0;  // instructions executed before it
};

// Every event below carries `seq`, one counter shared by all of them, so that their
// relative order can be checked across kinds (a sync after the last cache line, ...).
struct UartAccess {
    bool write = false;
    std::uint32_t offset = 0;
    unsigned size = 0;
    std::uint32_t value = 0;  // written, or returned to the read
    std::uint64_t seq = 0;
};

struct Cp0Access {
    bool write = false;
    std::uint8_t reg = 0;
    std::uint8_t sel = 0;
    std::uint32_t value = 0;   // rt written, or what the board returned to the read
    bool value_known = true;   // false for reads of registers the board does not model
    std::uint32_t pc = 0;
    std::uint64_t seq = 0;
};

enum class Barrier { ehb, sync };
struct BarrierEvent {
    Barrier kind = Barrier::ehb;
    std::uint8_t stype = 0;  // sync's type field
    std::uint32_t pc = 0;
    std::uint64_t seq = 0;
};

// All operations of one CACHE instruction (one site, by its address), in execution order.
struct CacheSite {
    std::uint32_t pc = 0;
    std::uint8_t op = 0;
    std::uint64_t count = 0;
    std::uint32_t first = 0, last = 0;  // effective addresses of the first and last operation
    bool stride_line = true;            // each address 32 bytes above the one before
    std::uint64_t first_seq = 0, last_seq = 0;
};

struct CacheOp {
    std::uint32_t pc = 0;
    std::uint8_t op = 0;
    std::uint32_t addr = 0;
    std::uint64_t seq = 0;
};

struct InsnCount {
    std::string name;
    std::uint32_t addr = 0;
    std::uint64_t insns = 0;
};

struct Instructions {
    std::uint64_t total = 0;
    std::uint64_t before_loader = 0;  // before the first block at the link address: the start-up in place
    std::uint64_t loader = 0;         // at the link address, up to the kernel entry
    std::uint64_t kernel = 0;         // from the kernel entry on (with follow_kernel)
    std::vector<InsnCount> by_symbol; // loader instructions per routine, when symbols are given
    std::vector<InsnCount> before_loader_by_symbol;  // the start-up in place, by the same symbols
};

struct RunResult {
    End end;
    std::optional<KernelEntry> kernel;
    std::string console;  // bits 7..0 of every THR write
    std::vector<UartAccess> uart;
    std::uint64_t uart_dropped = 0;  // accesses past the log's limit
    std::vector<Cp0Access> cp0;
    std::vector<BarrierEvent> barriers;
    std::vector<CacheSite> cache_sites;  // in the order they first ran
    std::vector<CacheOp> cache_ops;      // with full_cache_trace
    Instructions insns;
    // RAM changed outside the allowed regions (KSEG0 addresses). Changes fewer than 16 bytes
    // apart make one range; changed_bytes adds up all ranges, listed or not.
    std::vector<Region> changed;
    std::uint64_t changed_bytes = 0;
    bool changed_truncated = false;  // more ranges than listed
    std::vector<Region> allowed;     // the run's allowed regions, as configured
    std::uint32_t entry = 0;      // where the boot monitor entered the image
    std::vector<Region> loaded;   // where it placed it (KSEG0 addresses)

    std::vector<Cp0Access> cp0_writes() const;
};

// The board. Each boot starts from power-on: RAM refilled with the pattern, the UART
// script rewound, the core reset.
class Board {
public:
    explicit Board(BoardConfig config = {});
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    const BoardConfig& config() const;

    // Boots an ELF32 big-endian MIPS image file; throws Error when it is malformed.
    RunResult boot_image(const std::string& path);
    RunResult boot_image(const std::vector<std::uint8_t>& file);
    // Boots a raw program placed at addr and entered at its first byte.
    RunResult boot_raw(const std::vector<std::uint8_t>& bytes, std::uint32_t addr);

    // RAM as the last run left it.
    std::vector<std::uint8_t> read(std::uint32_t addr, std::size_t len) const;

    // The word that fills RAM before each boot at a physical address: an LD, which a
    // MIPS32 core refuses, so that running into untouched RAM stops at once.
    static std::uint32_t fill_word(std::uint32_t phys);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reports.
std::string to_text(const RunResult& result, bool uart_log = false);
std::string to_json(const RunResult& result);

// Names for reports: "Status", "Config1", "Hit_Writeback_Inv_D".
std::string cp0_name(unsigned reg, unsigned sel);
std::string cache_op_name(unsigned op);

}  // namespace board

#endif
