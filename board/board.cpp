// The board: RAM, the UART and a boot monitor around the emulated core, and the hooks that
// watch a run. Observing stays cheap: every block is counted by one small hook, and only
// the few instructions the board must see (CP0 moves, EHB, CACHE, SYNC) get a hook each,
// placed when the block that holds them first runs.
#include "board/board.h"

#include "board/engine.h"
#include "board/image.h"
#include "board/memory_map.h"
#include "board/mips.h"
#include "board/uart.h"
#include "boot/layout.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace board {

namespace {

constexpr std::size_t changed_limit = 256;       // changed ranges listed
constexpr std::uint32_t changed_gap = 16;        // nearer changed ranges are listed as one
constexpr unsigned locate_steps = 2048;          // single steps allowed to find a faulting instruction

// What the boot monitor leaves in the registers that carry nothing: recognisable junk.
// sp and ra are odd, so that a store through sp or a return through ra faults at once.
constexpr std::uint32_t junk_sp = 0xDEADBEE1;
constexpr std::uint32_t junk_ra = 0xDEADBEE3;
constexpr std::uint32_t junk_reg(unsigned n) { return 0xBAD00000u | n; }

// Status bits the core itself must not start with: KSU (user or supervisor mode) and RE
// (reversed endianness in user mode). The loader still reads the scripted value.
constexpr std::uint32_t status_unsafe = 0x02000018;

constexpr unsigned cp0_status = 12, cp0_config = 16;

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void put_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Physical address of a board address: KSEG0 and KSEG1 drop their segment bits, anything
// below 512 MiB is taken as physical already.
bool to_phys(std::uint32_t addr, std::uint32_t& phys) {
    if (in_kseg01(addr) || addr < 0x20000000u) {
        phys = CPHYSADDR(addr);
        return true;
    }
    return false;
}

// The core's exception numbers as Unicorn reports them, with the MIPS Cause.ExcCode each
// stands for.
struct ExceptionName {
    std::uint32_t number;
    std::uint32_t exc_code;
    const char* name;
};
constexpr ExceptionName exception_names[] = {
    {6, 0, "NMI"},
    {7, 24, "MCheck: machine check"},
    {8, 0, "Int: interrupt"},
    {11, 23, "WATCH: instruction fetch watch"},
    {12, 4, "AdEL: address error on load or instruction fetch"},
    {13, 5, "AdES: address error on store"},
    {14, 1, "TLB refill"},
    {15, 6, "IBE: bus error on instruction fetch"},
    {16, 9, "Bp: breakpoint"},
    {17, 8, "Sys: syscall"},
    {18, 9, "Bp: break instruction"},
    {19, 11, "CpU: coprocessor unusable"},
    {20, 10, "RI: reserved instruction"},
    {21, 12, "Ov: integer overflow"},
    {22, 13, "Tr: trap"},
    {23, 15, "FPE: floating-point exception"},
    {24, 23, "WATCH: data watch"},
    {25, 2, "TLBL: TLB load, refill"},
    {26, 2, "TLBL: TLB miss on load or instruction fetch"},
    {27, 3, "TLBS: TLB miss on store"},
    {28, 7, "DBE: bus error on data access"},
};

const ExceptionName* find_exception(std::uint32_t number) {
    for (const auto& e : exception_names)
        if (e.number == number)
            return &e;
    return nullptr;
}

class Ram {
public:
    explicit Ram(std::size_t bytes) : size_(bytes) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw Error("cannot allocate " + std::to_string(bytes >> 20) + " MiB of board RAM");
        data_ = static_cast<std::uint8_t*>(p);
    }
    ~Ram() { munmap(data_, size_); }
    Ram(const Ram&) = delete;
    Ram& operator=(const Ram&) = delete;
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// What the boot monitor places and where it enters.
struct Placed {
    std::uint32_t addr;  // where the core sees it (its run address)
    std::uint32_t phys;
    const std::vector<std::uint8_t>* bytes;
};
struct Plan {
    std::vector<Placed> parts;
    std::uint32_t entry = 0;
};

struct Run;

// One device window and the dispatcher's view of it.
struct Slot {
    const Device* device;
    Peripheral* peripheral;
    Run* run;
};

// Everything one execution of the core keeps. The block hook reads only the first group.
struct Run {
    // Hot: the block hook.
    std::uint64_t insns = 0;
    std::uint64_t blocks = 0;
    std::uint64_t budget = 0;
    std::uint64_t stop_at_block = 0;  // replay: stop before this block (0: never)
    std::uint32_t last_block = ~0u;
    std::uint32_t last_size = 0;
    std::uint32_t link_lo = LOADER_LINK_ADDR;
    std::uint32_t link_span = 0;
    std::uint64_t* link_counts = nullptr;  // instructions per block start in the link range
    std::uint32_t run_lo = LOADER_LINK_ADDR;  // where the image was entered
    std::uint64_t* run_counts = nullptr;      // the same, at the run address, before the loader moved
    const std::uint8_t* ram = nullptr;
    std::uint32_t ram_size = 0;
    std::uint64_t* seen = nullptr;  // a bit per RAM word and segment: block start already run
    std::uint32_t ram_words = 0;
    bool in_loader = false;
    bool kernel_reached = false;
    bool ended = false;
    bool paused = false;
    bool restart = false;  // stopped to enter restart_pc again with new hooks
    std::uint32_t restart_pc = 0;

    // Cold.
    Engine engine;
    const BoardConfig* cfg = nullptr;
    std::uint64_t before_loader = 0;
    std::uint64_t kernel_start = 0;
    std::uint32_t status = 0, config = 0;  // what mfc0 returns: the scripted value, then the last mtc0
    std::uint64_t seq = 0;
    Uart uart;
    Slot uart_slot{};
    std::vector<std::uint64_t> counts;
    std::vector<std::uint64_t> run_start_counts;
    std::vector<std::uint64_t> seen_bits;
    std::unordered_set<std::uint32_t> hooked;
    RunResult res;
    std::unordered_map<std::uint64_t, std::size_t> site_index;

    Run(const BoardConfig& c, const Ram& r) : engine(c.cpu), cfg(&c), uart(c.uart, seq) {
        ram = r.data();
        ram_size = static_cast<std::uint32_t>(r.size());
        ram_words = ram_size / 4;
        seen_bits.assign((2 * std::size_t(ram_words) + 63) / 64, 0);
        seen = seen_bits.data();
        budget = c.budget;
        status = c.status;
        config = c.config.value_or(default_config(c.cpu));
    }

    bool word(std::uint32_t addr, std::uint32_t& w) const {
        std::uint32_t p;
        if (!in_kseg01(addr) || (addr & 3) != 0 || !to_phys(addr, p) || p > ram_size - 4)
            return false;
        w = be32(ram + p);
        return true;
    }

    std::uint32_t reg(unsigned n) const {
        std::uint32_t v = 0;
        uc_reg_read(engine.get(), UC_MIPS_REG_0 + static_cast<int>(n), &v);
        return v;
    }

    void finish(End end) {
        if (ended)
            return;
        ended = true;
        res.end = std::move(end);
        uc_emu_stop(engine.get());
    }

    void fault(std::uint32_t pc, bool exact, std::string what) {
        End e;
        e.kind = EndKind::fault;
        e.pc = pc;
        e.pc_exact = exact;
        e.detail = std::move(what);
        finish(std::move(e));
    }

    // Takes back instructions counted for the current block that will not run in it.
    void uncount_after(std::uint32_t pc) {
        const std::uint32_t block_end = last_block + last_size;
        if (pc < last_block || pc >= block_end)
            return;
        const std::uint32_t n = (block_end - pc) / 4;
        insns -= n;
        const std::uint32_t off = last_block - link_lo;
        if (off < link_span)
            link_counts[off >> 2] -= n;
        else if (!in_loader && last_block - run_lo < link_span)
            run_counts[(last_block - run_lo) >> 2] -= n;
    }

    [[gnu::noinline]] bool first_run(std::uint32_t addr, std::uint32_t size, std::uint64_t idx) {
        seen[idx >> 6] |= std::uint64_t(1) << (idx & 63);
        return discover(addr, size);
    }
    [[gnu::noinline]] void limit(std::uint32_t addr);
    [[gnu::noinline]] void on_halt(std::uint32_t addr, std::uint32_t n);
    bool discover(std::uint32_t addr, std::uint32_t size);
    [[gnu::noinline]] void on_kernel(std::uint32_t addr, std::uint32_t n);
    void on_cache(std::uint32_t pc, unsigned op, std::uint32_t ea);
    void on_mfc0(std::uint32_t pc, std::uint32_t w);
};

void on_watched(uc_engine* uc, std::uint64_t address, std::uint32_t, void* user);

// A block start runs for the first time: hook the watched words in it. The block was
// translated before those hooks existed, so it is dropped and entered again.
bool Run::discover(std::uint32_t addr, std::uint32_t size) {
    bool added = false;
    for (std::uint32_t a = addr; a - addr < size; a += 4) {
        std::uint32_t w;
        if (!word(a, w) || !mips::watched(w) || !hooked.insert(a).second)
            continue;
        uc_hook h;
        if (uc_hook_add(engine.get(), &h, UC_HOOK_CODE, reinterpret_cast<void*>(on_watched), this, a, a) != UC_ERR_OK) {
            fault(a, true, "the emulator refused a code hook");
            return true;
        }
        added = true;
    }
    if (!added)
        return false;
    uc_ctl_remove_cache(engine.get(), addr, addr + size);
    // A block that starts in a branch delay slot cannot be entered again on its own: it
    // runs unhooked this once, and its next translation has the hooks.
    std::uint32_t prev;
    if (word(addr - 4, prev) && mips::has_delay_slot(prev))
        return false;
    restart = true;
    restart_pc = addr;
    uc_emu_stop(engine.get());
    return true;
}

void Run::on_kernel(std::uint32_t addr, std::uint32_t n) {
    KernelEntry k;
    for (unsigned i = 0; i < 4; ++i)
        k.args[i] = reg(4 + i);
    k.sp = reg(29);
    k.insns = insns - n;
    res.kernel = k;
    kernel_reached = true;
    kernel_start = insns - n;
    // The kernel was written over code that ran before: its blocks are new.
    std::fill(seen_bits.begin(), seen_bits.end(), 0);
    if (!cfg->follow_kernel) {
        insns -= n;
        End e;
        e.kind = EndKind::kernel;
        e.pc = addr;
        finish(std::move(e));
    }
}

// Before a block: the replay's stopping point, or the budget spent.
void Run::limit(std::uint32_t addr) {
    if (blocks == stop_at_block) {
        paused = true;
        uc_emu_stop(engine.get());
        return;
    }
    End e;
    e.kind = EndKind::budget;
    e.pc = addr;
    finish(std::move(e));
}

// The block about to run again is a branch to itself: it has run, this entry does not.
void Run::on_halt(std::uint32_t addr, std::uint32_t n) {
    insns -= n;
    const std::uint32_t off = addr - link_lo;
    if (off < link_span)
        link_counts[off >> 2] -= n;
    End e;
    e.kind = EndKind::halt;
    e.pc = addr;
    finish(std::move(e));
}

void Run::on_cache(std::uint32_t pc, unsigned op, std::uint32_t ea) {
    const std::uint64_t key = std::uint64_t(pc) << 8 | op;
    auto [it, fresh] = site_index.try_emplace(key, res.cache_sites.size());
    if (fresh) {
        CacheSite s;
        s.pc = pc;
        s.op = static_cast<std::uint8_t>(op);
        s.first = ea;
        s.first_seq = seq;
        res.cache_sites.push_back(s);
    }
    CacheSite& s = res.cache_sites[it->second];
    if (!fresh && ea != s.last + CACHE_LINE_SIZE)
        s.stride_line = false;
    s.last = ea;
    s.last_seq = seq;
    ++s.count;
    if (cfg->full_cache_trace)
        res.cache_ops.push_back({pc, static_cast<std::uint8_t>(op), ea, seq});
    ++seq;
}

// mfc0 of Status or Config: the board answers, so that a run can script what the loader
// finds. The instruction is skipped by moving the PC past it.
void Run::on_mfc0(std::uint32_t pc, std::uint32_t w) {
    const unsigned rd = mips::rd(w), sel = mips::cp0_sel(w), rt = mips::rt(w);
    if (sel != 0 || (rd != cp0_status && rd != cp0_config)) {
        res.cp0.push_back({false, static_cast<std::uint8_t>(rd), static_cast<std::uint8_t>(sel), 0, false, pc, seq++});
        return;
    }
    std::uint32_t prev;
    if (word(pc - 4, prev) && mips::has_delay_slot(prev)) {
        fault(pc, true, "mfc0 of " + cp0_name(rd, sel) + " in a branch delay slot at " + hex(pc) +
                            ": the board cannot answer it there");
        return;
    }
    const std::uint32_t value = rd == cp0_status ? status : config;
    if (rt != 0)
        uc_reg_write(engine.get(), UC_MIPS_REG_0 + static_cast<int>(rt), &value);
    res.cp0.push_back({false, static_cast<std::uint8_t>(rd), 0, value, true, pc, seq++});
    // The block was counted whole; it now ends after the mfc0 and the rest is counted again
    // as the block that starts behind it.
    uncount_after(pc + 4);
    std::uint32_t next = pc + 4;
    uc_reg_write(engine.get(), UC_MIPS_REG_PC, &next);
}

// ---- hooks ----

// Runs for every block the core enters, so it only counts; everything rarer is out of line.
void on_block(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
    Run& r = *static_cast<Run*>(user);
    const auto addr = static_cast<std::uint32_t>(address);
    const std::uint32_t n = size >> 2;
    const std::uint32_t phys = addr & 0x1FFFFFFF;
    if ((addr >> 30) == 2 && phys < r.ram_size) {  // KSEG0, KSEG1
        const std::uint64_t idx = std::uint64_t((addr >> 29) & 1) * r.ram_words + (phys >> 2);
        if (((r.seen[idx >> 6] >> (idx & 63)) & 1) == 0 && r.first_run(addr, size, idx))
            return;
    }
    if (++r.blocks == r.stop_at_block || r.insns + n > r.budget) {
        r.limit(addr);
        return;
    }
    r.insns += n;
    const std::uint32_t off = addr - r.link_lo;
    if (off < r.link_span) {
        r.link_counts[off >> 2] += n;
        if (!r.in_loader) {
            r.in_loader = true;
            r.before_loader = r.insns - n;
        }
    } else if (!r.in_loader && addr - r.run_lo < r.link_span) {
        r.run_counts[(addr - r.run_lo) >> 2] += n;
    } else if (addr == KERNEL_LOAD_ADDR && r.in_loader && !r.kernel_reached) {
        r.on_kernel(addr, n);
    }
    // A block entered twice in a row is a loop; a loop on a branch to itself is a halt.
    if (addr == r.last_block) {
        std::uint32_t w;
        if (r.word(addr, w) && mips::is_self_branch(w, addr))
            r.on_halt(addr, n);
    }
    r.last_block = addr;
    r.last_size = size;
}

void on_watched(uc_engine* uc, std::uint64_t address, std::uint32_t, void* user) {
    Run& r = *static_cast<Run*>(user);
    const auto pc = static_cast<std::uint32_t>(address);
    std::uint32_t w;
    if (r.ended || !r.word(pc, w))
        return;
    // Decoded now, not when the hook was placed: the kernel may have been written over it.
    if (mips::is_cache(w)) {
        r.on_cache(pc, mips::rt(w), r.reg(mips::rs(w)) + static_cast<std::uint32_t>(mips::simm16(w)));
    } else if (mips::is_sync(w)) {
        r.res.barriers.push_back({Barrier::sync, static_cast<std::uint8_t>(mips::sync_stype(w)), pc, r.seq++});
    } else if (mips::is_ehb(w)) {
        r.res.barriers.push_back({Barrier::ehb, 0, pc, r.seq++});
    } else if (mips::is_mtc0(w)) {
        const unsigned rd = mips::rd(w), sel = mips::cp0_sel(w);
        const std::uint32_t value = r.reg(mips::rt(w));
        r.res.cp0.push_back({true, static_cast<std::uint8_t>(rd), static_cast<std::uint8_t>(sel), value, true, pc, r.seq++});
        if (sel == 0 && rd == cp0_status)
            r.status = value;
        if (sel == 0 && rd == cp0_config)
            r.config = value;
    } else if (mips::is_mfc0(w)) {
        r.on_mfc0(pc, w);
    }
    (void)uc;
}

void on_exception(uc_engine*, std::uint32_t number, void* user) {
    Run& r = *static_cast<Run*>(user);
    End e;
    e.kind = EndKind::exception;
    e.pc = r.last_block;  // the core does not tell where; a replay finds out
    e.pc_exact = false;
    if (const ExceptionName* x = find_exception(number)) {
        e.code = x->exc_code;
        e.detail = x->name;
    } else {
        e.code = 0;
        e.detail = "exception " + std::to_string(number);
    }
    r.finish(std::move(e));
}

bool on_unmapped(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t value, void* user) {
    Run& r = *static_cast<Run*>(user);
    std::string what = std::to_string(size) + "-byte ";
    if (type == UC_MEM_WRITE_UNMAPPED)
        what += "write of " + hex(static_cast<std::uint32_t>(value)) + " to";
    else if (type == UC_MEM_FETCH_UNMAPPED)
        what += "instruction fetch from";
    else
        what += "read of";
    what += " " + hex(static_cast<std::uint32_t>(address)) + ", where the board has nothing";
    r.fault(r.last_block, false, what);
    return false;
}

// The one MMIO dispatcher: a device that does not expect an access faults the run.
std::uint64_t mmio_read(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
    Slot& s = *static_cast<Slot*>(user);
    if (s.run->ended)
        return 0;
    const auto off = static_cast<std::uint32_t>(offset);
    if (auto v = s.peripheral->read(off, size))
        return *v;
    s.run->fault(s.run->last_block, false,
                 "unexpected " + std::to_string(size) + "-byte read at " + hex(KSEG1ADDR(s.device->base + off)) +
                     " (" + s.device->name + " + " + hex(off) + ")");
    return 0;
}

void mmio_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
    Slot& s = *static_cast<Slot*>(user);
    if (s.run->ended)
        return;
    const auto off = static_cast<std::uint32_t>(offset);
    const auto v = static_cast<std::uint32_t>(value);
    if (s.peripheral->write(off, size, v))
        return;
    s.run->fault(s.run->last_block, false,
                 "unexpected " + std::to_string(size) + "-byte write of " + hex(v) + " at " +
                     hex(KSEG1ADDR(s.device->base + off)) + " (" + s.device->name + " + " + hex(off) + ")");
}

}  // namespace

// ---- the board ----

struct Board::Impl {
    BoardConfig cfg;
    Ram ram;
    std::vector<std::uint8_t> loaded;  // RAM right after the boot monitor placed the image
    bool symbols_read = false;
    std::vector<Symbol> symbols;

    explicit Impl(BoardConfig c) : cfg(std::move(c)), ram(checked_ram(cfg.ram_mib)) {}

    static std::size_t checked_ram(std::uint32_t mib) {
        if (mib == 0 || (std::uint64_t(mib) << 20) > ram_limit)
            throw Error("RAM size " + std::to_string(mib) + " MiB: the board takes 1 to " +
                        std::to_string(ram_limit >> 20) + " MiB below its devices");
        return std::size_t(mib) << 20;
    }

    void power_on(const Plan& plan);
    std::unique_ptr<Run> execute(const Plan& plan, std::uint64_t stop_at_block);
    RunResult boot(const Plan& plan);
    void locate(const Plan& plan, Run& first);
    void collect(Run& r, const Plan& plan);
    Plan plan_parts(const std::vector<Placed>& parts, std::uint32_t entry) const;
};

std::uint32_t Board::fill_word(std::uint32_t phys) { return 0xDEAD0000u | ((phys >> 2) & 0xFFFF); }

void Board::Impl::power_on(const Plan& plan) {
    std::uint8_t* p = ram.data();
    for (std::uint32_t a = 0; a < ram.size(); a += 4)
        put_be32(p + a, fill_word(a));
    for (const Placed& part : plan.parts)
        std::memcpy(p + part.phys, part.bytes->data(), part.bytes->size());
    loaded.assign(p, p + ram.size());
}

std::unique_ptr<Run> Board::Impl::execute(const Plan& plan, std::uint64_t stop_at_block) {
    auto run = std::make_unique<Run>(cfg, ram);
    Run& r = *run;
    r.stop_at_block = stop_at_block;
    uc_engine* uc = r.engine.get();

    check(uc_mem_map_ptr(uc, 0, ram.size(), UC_PROT_ALL, ram.data()), "mapping RAM");
    for (const Device& d : memory_map) {
        if (d.kind != Kind::uart)
            continue;
        r.uart_slot = {&d, &r.uart, &r};
        check(uc_mmio_map(uc, d.base, d.size, mmio_read, &r.uart_slot, mmio_write, &r.uart_slot), "mapping the UART");
    }

    // The link range: where the loader runs once it has moved itself.
    r.link_span = static_cast<std::uint32_t>(plan.parts.front().bytes->size() + 3) & ~3u;
    r.counts.assign(r.link_span / 4, 0);
    r.link_counts = r.counts.data();
    r.run_lo = plan.entry;
    r.run_start_counts.assign(r.link_span / 4, 0);
    r.run_counts = r.run_start_counts.data();

    uc_hook h;
    check(uc_hook_add(uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), &r, 1, 0), "adding the block hook");
    check(uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(on_exception), &r, 1, 0), "adding the exception hook");
    check(uc_hook_add(uc, &h, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(on_unmapped), &r, 1, 0),
          "adding the unmapped-access hook");

    // The boot monitor's hand-over.
    for (unsigned n = 1; n < 32; ++n) {
        std::uint32_t v = junk_reg(n);
        if (n >= 4 && n <= 7)
            v = cfg.args[n - 4];
        if (n == 29)
            v = junk_sp;
        if (n == 31)
            v = junk_ra;
        check(uc_reg_write(uc, UC_MIPS_REG_0 + static_cast<int>(n), &v), "setting a register");
    }
    std::uint32_t status = cfg.status & ~status_unsafe;
    check(uc_reg_write(uc, UC_MIPS_REG_CP0_STATUS, &status), "setting Status");

    std::uint32_t pc = plan.entry;
    uc_err err;
    for (;;) {
        err = uc_emu_start(uc, pc, 0, 0, 0);
        if (!r.restart || r.ended)
            break;
        r.restart = false;
        pc = r.restart_pc;
    }
    if (!r.ended && !r.paused) {
        uc_reg_read(uc, UC_MIPS_REG_PC, &pc);
        r.fault(pc, false, err != UC_ERR_OK ? std::string("the core stopped: ") + uc_strerror(err)
                                            : std::string("the core stopped by itself"));
    }
    return run;
}

// The core reports an exception or a bad access without its PC: run the same boot again
// up to the block in which it happened, then step through that block.
void Board::Impl::locate(const Plan& plan, Run& first) {
    const std::uint64_t target = first.blocks;
    const std::uint32_t block = first.last_block;
    std::vector<std::uint8_t> after(ram.data(), ram.data() + ram.size());
    power_on(plan);
    auto replay = execute(plan, target);
    Run& r = *replay;
    std::uint32_t pc = 0;
    uc_reg_read(r.engine.get(), UC_MIPS_REG_PC, &pc);
    if (r.paused && pc == block) {
        // Drop the translations made for whole blocks: stepping needs fresh ones.
        uc_ctl_flush_tlb(r.engine.get());
        for (unsigned i = 0; i < locate_steps && !r.ended; ++i) {
            r.restart = false;
            uc_reg_read(r.engine.get(), UC_MIPS_REG_PC, &pc);
            uc_emu_start(r.engine.get(), pc, 0, 0, 1);
        }
        if (r.ended && r.res.end.kind == first.res.end.kind) {
            first.res.end.pc = pc;
            first.res.end.pc_exact = true;
            // Instructions after the faulting one in its block never ran.
            first.uncount_after(pc);
        }
    }
    std::memcpy(ram.data(), after.data(), ram.size());
}

void Board::Impl::collect(Run& r, const Plan& plan) {
    RunResult& res = r.res;
    res.console = r.uart.console();
    res.uart = std::move(r.uart.log());
    res.uart_dropped = r.uart.dropped();
    res.entry = plan.entry;
    res.allowed = cfg.allowed;
    for (const Placed& p : plan.parts)
        res.loaded.push_back({KSEG0ADDR(p.phys), KSEG0ADDR(p.phys) + static_cast<std::uint32_t>(p.bytes->size())});

    Instructions& in = res.insns;
    in.total = r.insns;
    in.before_loader = r.in_loader ? r.before_loader : r.insns;
    for (std::uint64_t c : r.counts)
        in.loader += c;
    in.kernel = r.kernel_reached ? r.insns - r.kernel_start : 0;
    if (in.kernel > in.total - in.loader - in.before_loader)
        in.kernel = in.total - in.loader - in.before_loader;

    if (!cfg.symbols.empty()) {
        if (!symbols_read) {
            symbols = parse_symbols(read_file(cfg.symbols));
            symbols_read = true;
        }
        // Counts per word of the image, offset from the link address, summed per symbol.
        auto attribute = [&](const std::vector<std::uint64_t>& counts, std::vector<InsnCount>& out) {
            std::vector<std::uint64_t> per(symbols.size() + 1, 0);
            for (std::size_t i = 0; i < counts.size(); ++i) {
                if (counts[i] == 0)
                    continue;
                const std::uint32_t addr = r.link_lo + static_cast<std::uint32_t>(i * 4);
                auto it = std::upper_bound(symbols.begin(), symbols.end(), addr,
                                           [](std::uint32_t a, const Symbol& s) { return a < s.addr; });
                std::size_t k = symbols.size();
                if (it != symbols.begin()) {
                    const Symbol& s = *(it - 1);
                    if (s.size == 0 || addr < s.addr + s.size)
                        k = static_cast<std::size_t>(it - 1 - symbols.begin());
                }
                per[k] += counts[i];
            }
            for (std::size_t k = 0; k < symbols.size(); ++k)
                if (per[k] != 0)
                    out.push_back({symbols[k].name, symbols[k].addr, per[k]});
            if (per.back() != 0)
                out.push_back({"(no symbol)", 0, per.back()});
        };
        attribute(r.counts, in.by_symbol);
        if (r.run_lo != r.link_lo)
            attribute(r.run_start_counts, in.before_loader_by_symbol);
    }

    // RAM changed since the boot monitor placed the image, outside the allowed regions.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> skip;
    for (const Region& g : cfg.allowed) {
        std::uint32_t lo;
        if (g.end <= g.begin || !to_phys(g.begin, lo))
            continue;
        const std::uint64_t hi = std::min<std::uint64_t>(std::uint64_t(lo) + (g.end - g.begin), ram.size());
        if (lo < hi)
            skip.push_back({lo, static_cast<std::uint32_t>(hi)});
    }
    std::sort(skip.begin(), skip.end());
    const std::uint8_t* now = ram.data();
    const std::uint8_t* was = loaded.data();
    // Changes less than changed_gap apart are one range, the unchanged bytes between them
    // included, so that the total is what the listed ranges add up to. A range stops at an
    // allowed region: it never takes in bytes the run was allowed to write.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> open;  // physical [begin, end)
    auto close = [&] {
        if (!open)
            return;
        res.changed_bytes += open->second - open->first;
        if (res.changed.size() < changed_limit)
            res.changed.push_back({KSEG0ADDR(open->first), KSEG0ADDR(open->second)});
        else
            res.changed_truncated = true;
        open.reset();
    };
    auto scan = [&](std::uint32_t lo, std::uint32_t hi) {
        std::uint32_t i = lo;
        while (i < hi) {
            const std::uint32_t chunk = std::min<std::uint32_t>(hi, (i & ~4095u) + 4096);
            if (std::memcmp(now + i, was + i, chunk - i) == 0) {
                i = chunk;
                continue;
            }
            while (i < chunk && now[i] == was[i])
                ++i;
            if (i == chunk)
                continue;
            const std::uint32_t start = i;
            while (i < hi && now[i] != was[i])
                ++i;
            if (open && start - open->second < changed_gap) {
                open->second = i;
            } else {
                close();
                open = {start, i};
            }
        }
        close();
    };
    std::uint32_t pos = 0;
    for (auto [lo, hi] : skip) {
        if (lo > pos)
            scan(pos, lo);
        pos = std::max(pos, hi);
    }
    scan(pos, static_cast<std::uint32_t>(ram.size()));
}

RunResult Board::Impl::boot(const Plan& plan) {
    power_on(plan);
    auto run = execute(plan, 0);
    const EndKind k = run->res.end.kind;
    if ((k == EndKind::exception || k == EndKind::fault) && !run->res.end.pc_exact && cfg.locate_faults)
        locate(plan, *run);
    collect(*run, plan);
    return std::move(run->res);
}

Plan Board::Impl::plan_parts(const std::vector<Placed>& parts, std::uint32_t entry) const {
    Plan plan;
    plan.entry = entry;
    for (Placed p : parts) {
        const std::uint64_t size = p.bytes->size();
        if (!to_phys(p.addr, p.phys))
            throw Error("segment at " + hex(p.addr) + " is not in KSEG0, KSEG1 or physical memory");
        if (p.phys + size > ram.size())
            throw Error("segment at " + hex(p.addr) + " (" + std::to_string(size) + " bytes) does not fit in the board's " +
                        std::to_string(ram.size() >> 20) + " MiB of RAM");
        // The core runs the copy where it was placed: name it by a KSEG0 or KSEG1 address.
        if (!in_kseg01(p.addr))
            p.addr = KSEG0ADDR(p.phys);
        plan.parts.push_back(p);
    }
    return plan;
}

Board::Board(BoardConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
Board::~Board() = default;

const BoardConfig& Board::config() const { return impl_->cfg; }

RunResult Board::boot_image(const std::string& path) { return boot_image(read_file(path)); }

RunResult Board::boot_image(const std::vector<std::uint8_t>& file) {
    const ElfImage img = parse_elf_image(file);
    std::uint32_t shift = 0;
    if (impl_->cfg.run_addr)
        shift = *impl_->cfg.run_addr - img.segments.front().addr;
    std::vector<Placed> parts;
    for (const Segment& s : img.segments)
        parts.push_back({s.addr + shift, 0, &s.bytes});
    return impl_->boot(impl_->plan_parts(parts, img.entry + shift));
}

RunResult Board::boot_raw(const std::vector<std::uint8_t>& bytes, std::uint32_t addr) {
    if (bytes.empty())
        throw Error("raw program is empty");
    if (addr & 3)
        throw Error("raw program address " + hex(addr) + " is not word-aligned");
    const std::uint32_t at = impl_->cfg.run_addr.value_or(addr);
    return impl_->boot(impl_->plan_parts({{at, 0, &bytes}}, at));
}

std::vector<std::uint8_t> Board::read(std::uint32_t addr, std::size_t len) const {
    std::uint32_t p;
    if (!to_phys(addr, p) || std::uint64_t(p) + len > impl_->ram.size())
        throw Error("read of " + std::to_string(len) + " bytes at " + hex(addr) + " is outside RAM");
    const std::uint8_t* d = impl_->ram.data() + p;
    return std::vector<std::uint8_t>(d, d + len);
}

std::vector<Cp0Access> RunResult::cp0_writes() const {
    std::vector<Cp0Access> out;
    for (const Cp0Access& a : cp0)
        if (a.write)
            out.push_back(a);
    return out;
}

const char* to_string(EndKind kind) {
    switch (kind) {
    case EndKind::kernel: return "kernel";
    case EndKind::halt: return "halt";
    case EndKind::exception: return "exception";
    case EndKind::budget: return "budget";
    case EndKind::fault: return "fault";
    }
    return "?";
}

}  // namespace board
