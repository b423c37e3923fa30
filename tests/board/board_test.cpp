// The board's own behaviour on small hand-assembled programs: how runs end, what faults it
// catches, and what it observes of CP0, the caches and RAM.
#include "board/board.h"
#include "board/image.h"
#include "board_paths.h"
#include "boot/layout.h"
#include "snippets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using snippet::Bytes;
using snippet::words;

constexpr std::uint32_t at = 0x80100000;  // where the snippets run: clear of every fixed address

board::RunResult run(const Bytes& code, std::uint32_t addr = at, board::BoardConfig cfg = {}) {
    if (cfg.budget == board::BoardConfig{}.budget)
        cfg.budget = 1'000'000;  // a snippet that runs away ends quickly
    board::Board b(cfg);
    return b.boot_raw(code, addr);
}

// ---- How a faulty run ends: never a hang, always the instruction that did it ----

struct FaultCase {
    const char* name;
    Bytes code;
    board::EndKind kind;
    std::uint32_t pc_offset;
    std::uint32_t exc_code;  // exceptions: Cause.ExcCode
    const char* detail;      // a part of the description
};

class Fault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Fault, EndsTheRunAtTheInstruction) {
    const FaultCase& c = GetParam();
    const board::RunResult r = run(c.code);
    EXPECT_EQ(r.end.kind, c.kind) << board::to_text(r);
    EXPECT_EQ(r.end.pc, at + c.pc_offset);
    EXPECT_TRUE(r.end.pc_exact);
    EXPECT_NE(r.end.detail.find(c.detail), std::string::npos) << r.end.detail;
    if (c.kind == board::EndKind::exception) {
        EXPECT_EQ(r.end.code, c.exc_code);
    }
    // The instructions before the faulting one ran, it and the rest of its block did not.
    EXPECT_EQ(r.insns.total, c.pc_offset / 4);
}

INSTANTIATE_TEST_SUITE_P(
    Board, Fault,
    ::testing::Values(
        FaultCase{"UartByteWrite",
                  words({0x3c08b802,    // lui  t0, 0xb802
                         0x24090041,    // li   t1, 'A'
                         0xa1090000,    // sb   t1, 0(t0)      a byte store to THR
                         0x1000ffff,    // b    .
                         0x00000000}),  // nop
                  board::EndKind::fault, 8, 0, "1-byte write of 0x00000041 at 0xb8020000 (uart + 0x00000000)"},
        FaultCase{"UartHalfwordRead",
                  words({0x3c08b802,    // lui  t0, 0xb802
                         0x95090014,    // lhu  t1, 0x14(t0)   a halfword load of LSR
                         0x1000ffff,    // b    .
                         0x00000000}),  // nop
                  board::EndKind::fault, 4, 0, "2-byte read at 0xb8020014"},
        FaultCase{"UartOtherRegister",
                  words({0x3c08b802,    // lui  t0, 0xb802
                         0x8d09000c,    // lw   t1, 0xc(t0)    LCR: the loader never touches it
                         0x1000ffff,    // b    .
                         0x00000000}),  // nop
                  board::EndKind::fault, 4, 0, "4-byte read at 0xb802000c"},
        FaultCase{"ReservedInstruction",
                  words({0x00000000,    // nop
                         0x00000000,    // nop
                         0x7c00003f,    // a SPECIAL3 function MIPS32r2 does not define
                         0x1000ffff,    // b    .
                         0x00000000}),  // nop
                  board::EndKind::exception, 8, 10, "RI"},
        FaultCase{"UnalignedLoad",
                  words({0x3c088010,    // lui  t0, 0x8010
                         0x8d090002,    // lw   t1, 2(t0)
                         0x1000ffff,    // b    .
                         0x00000000}),  // nop
                  board::EndKind::exception, 4, 4, "AdEL"},
        FaultCase{"UnalignedStore",
                  words({0x3c088010,    // lui  t0, 0x8010
                         0xad040001,    // sw   a0, 1(t0)
                         0x1000ffff,    // b    .
                         0x00000000}),  // nop
                  board::EndKind::exception, 4, 5, "AdES"},
        FaultCase{"ReadBeyondRam",
                  words({0x3c089000,    // lui  t0, 0x9000    KSEG0, physical 256 MiB
                         0x8d090000,    // lw   t1, 0(t0)
                         0x1000ffff,    // b    .
                         0x00000000}),  // nop
                  board::EndKind::fault, 4, 0, "4-byte read of 0x90000000, where the board has nothing"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Board, RunIntoUntouchedRamStopsAtTheFirstWord) {
    // The fill pattern is an instruction a MIPS32 core refuses.
    const board::RunResult r = run(words({0x3c088020,    // lui t0, 0x8020
                                          0x01000008,    // jr  t0
                                          0x00000000})); // nop
    EXPECT_EQ(r.end.kind, board::EndKind::exception);
    EXPECT_EQ(r.end.pc, 0x80200000u);
    EXPECT_EQ(r.end.code, 10u);
}

TEST(Board, LoopThatNeverEndsSpendsTheBudget) {
    board::BoardConfig cfg;
    cfg.budget = 1000;
    const board::RunResult r = run(words({0x25080001,    // 1: addiu t0, t0, 1
                                          0x1000fffe,    //    b     1b
                                          0x00000000}),  //    nop
                                   at, cfg);
    EXPECT_EQ(r.end.kind, board::EndKind::budget);
    EXPECT_LE(r.insns.total, 1000u);
    EXPECT_GT(r.insns.total, 1000u - 3);  // short of it by less than the loop's block
}

// ---- Halts ----

struct HaltCase {
    const char* name;
    Bytes code;
    std::uint32_t pc_offset;
};

class Halt : public ::testing::TestWithParam<HaltCase> {};

TEST_P(Halt, IsABranchToItself) {
    const board::RunResult r = run(GetParam().code, KERNEL_LOAD_ADDR);
    EXPECT_EQ(r.end.kind, board::EndKind::halt);
    EXPECT_EQ(r.end.pc, KERNEL_LOAD_ADDR + GetParam().pc_offset);
}

INSTANTIATE_TEST_SUITE_P(Board, Halt,
                         ::testing::Values(HaltCase{"B", words({0x00000000,    // nop
                                                                0x1000ffff,    // b   .
                                                                0x00000000}),  // nop
                                                    4},
                                           HaltCase{"BeqSameRegister", words({0x1108ffff,    // beq t0, t0, .
                                                                              0x00000000}),  // nop
                                                    0},
                                           HaltCase{"J", words({0x00000000,    // nop
                                                                0x08018001,    // j   0x80060004 (itself)
                                                                0x00000000}),  // nop
                                                    4}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- RAM written outside the allowed regions ----

TEST(Board, ListsWritesOutsideTheAllowedRegions) {
    const Bytes code = words({0x3c088100,    // lui t0, 0x8100
                              0x3c091234,    // lui t1, 0x1234
                              0x35295678,    // ori t1, t1, 0x5678
                              0xad090040,    // sw  t1, 0x40(t0)    not allowed
                              0xad090048,    // sw  t1, 0x48(t0)    4 bytes on: the same range
                              0xad090050,    // sw  t1, 0x50(t0)    allowed
                              0xad090054,    // sw  t1, 0x54(t0)    behind the allowed word: a range of its own
                              0x3c08a020,    // lui t0, 0xa020
                              0xad090000,    // sw  t1, 0(t0)       0xa0200000 = KSEG0 0x80200000: allowed
                              0x1000ffff,    // b   .
                              0x00000000});  // nop
    board::BoardConfig cfg;
    cfg.allowed = {{0x80200000, 0x80200004}, {0x81000050, 0x81000054}};
    const board::RunResult r = run(code, at, cfg);
    ASSERT_EQ(r.end.kind, board::EndKind::halt);
    ASSERT_EQ(r.changed.size(), 2u);
    EXPECT_EQ(r.changed[0].begin, 0x81000040u);
    EXPECT_EQ(r.changed[0].end, 0x8100004cu);
    EXPECT_EQ(r.changed[1].begin, 0x81000054u);
    EXPECT_EQ(r.changed[1].end, 0x81000058u);
    // The total is what the listed ranges add up to, the unchanged word inside the first included.
    EXPECT_EQ(r.changed_bytes, 16u);
    EXPECT_NE(board::to_text(r).find("\nRAM changed outside the allowed regions: 16 bytes\n"), std::string::npos)
        << board::to_text(r);

    // With no region allowed, every store shows, named by its KSEG0 address, and the report
    // does not speak of allowed regions.
    const board::RunResult all = run(code);
    ASSERT_EQ(all.changed.size(), 2u);
    EXPECT_EQ(all.changed[0].begin, 0x80200000u);
    EXPECT_EQ(all.changed[1].begin, 0x81000040u);
    EXPECT_EQ(all.changed[1].end, 0x81000058u);
    EXPECT_EQ(all.changed_bytes, 28u);
    EXPECT_NE(board::to_text(all).find("\nRAM changed: 28 bytes\n"), std::string::npos) << board::to_text(all);
}

TEST(Board, ChangedRangesPastTheListStillCount) {
    const board::RunResult r = run(words({0x3c088100,    //    lui   t0, 0x8100
                                          0x3c091234,    //    lui   t1, 0x1234
                                          0x35295679,    //    ori   t1, t1, 0x5679   no byte of it in the fill
                                          0x240a012c,    //    li    t2, 300
                                          0xad090000,    // 1: sw    t1, 0(t0)
                                          0x254affff,    //    addiu t2, t2, -1
                                          0x1540fffd,    //    bnez  t2, 1b
                                          0x25080020,    //    addiu t0, t0, 32   (delay slot)
                                          0x1000ffff,    //    b     .
                                          0x00000000})); //    nop
    ASSERT_EQ(r.end.kind, board::EndKind::halt);
    EXPECT_TRUE(r.changed_truncated);
    ASSERT_EQ(r.changed.size(), 256u);
    EXPECT_EQ(r.changed_bytes, 300u * 4);
    EXPECT_NE(board::to_text(r).find("  ... and 176 bytes in further ranges\n"), std::string::npos);
}

// ---- CP0: what mfc0 returns is the run's to choose; every mtc0 is seen ----

struct Cp0Case {
    std::uint32_t status, config;
};

class Cp0 : public ::testing::TestWithParam<Cp0Case> {};

TEST_P(Cp0, ReadsReturnTheScriptedValuesThenTheLastWrite) {
    board::BoardConfig cfg;
    cfg.status = GetParam().status;
    cfg.config = GetParam().config;
    const board::RunResult r = run(words({0x40086000,    // mfc0 t0, Status
                                          0x40887000,    // mtc0 t0, EPC
                                          0x40098000,    // mfc0 t1, Config
                                          0x4089f000,    // mtc0 t1, ErrorEPC
                                          0x240a1234,    // li   t2, 0x1234
                                          0x408a6000,    // mtc0 t2, Status
                                          0x400b6000,    // mfc0 t3, Status
                                          0x408b7000,    // mtc0 t3, EPC
                                          0x1000ffff,    // b    .
                                          0x00000000}),  // nop
                                   at, cfg);
    ASSERT_EQ(r.end.kind, board::EndKind::halt) << board::to_text(r);
    const auto w = r.cp0_writes();
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].reg, 14);
    EXPECT_EQ(w[0].value, GetParam().status);
    EXPECT_EQ(w[1].reg, 30);
    EXPECT_EQ(w[1].value, GetParam().config);
    EXPECT_EQ(w[2].reg, 12);
    EXPECT_EQ(w[2].value, 0x1234u);
    EXPECT_EQ(w[3].value, 0x1234u);
    EXPECT_EQ(r.cp0.size(), 7u);
    // Answering a read skips it without losing count: 8 instructions, then b . twice.
    EXPECT_EQ(r.insns.total, 12u);
}

INSTANTIATE_TEST_SUITE_P(Board, Cp0,
                         ::testing::Values(Cp0Case{0x00400004, 0x80008482},   // the boot monitor's defaults
                                           Cp0Case{0xFFFFFFFF, 0x80240087},   // every bit; K0 = 7
                                           Cp0Case{0x1000FF01, 0x00000000}),
                         [](const auto& info) {
                             char name[40];
                             std::snprintf(name, sizeof name, "status_%08x_config_%08x",
                                           static_cast<unsigned>(info.param.status),
                                           static_cast<unsigned>(info.param.config));
                             return std::string(name);
                         });

// ---- Symbols for the counts per routine: C++ routines by their source names ----

TEST(Board, SymbolsAreDemangled) {
    const std::string text = "81800100 T boot_kernel\n"                       // nm
                             "81800200 t _ZN12_GLOBAL__N_19read_le32Ev\n"
                             "                0x81800300                _ZN12_GLOBAL__N_17reverseEPci\n"  // ld map
                             "                0x81800400                _Zbogus\n";  // looks mangled, is not
    const std::vector<board::Symbol> s = board::parse_symbols(Bytes(text.begin(), text.end()));
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].name, "boot_kernel");
    EXPECT_EQ(s[1].name, "(anonymous namespace)::read_le32()");
    EXPECT_EQ(s[2].name, "(anonymous namespace)::reverse(char*, int)");
    EXPECT_EQ(s[3].name, "_Zbogus");
}

// ---- The processor: the core chosen is the core that runs ----

struct CpuCase {
    const char* name;
    board::Cpu cpu;
    std::uint32_t prid;    // the core's own, read on the core
    std::uint32_t config;  // the board's answer: AR (bits 12..10) is the release less one
    bool release2;         // runs seb and wsbh; a Release 1 core raises RI on seb
};

class Processor : public ::testing::TestWithParam<CpuCase> {};

TEST_P(Processor, IsTheCoreThatRuns) {
    const CpuCase& c = GetParam();
    board::BoardConfig cfg;
    cfg.cpu = c.cpu;
    board::Board b(cfg);
    const board::RunResult r = b.boot_raw(words({0x3c088010,    // lui  t0, 0x8010
                                                 0x40097800,    // mfc0 t1, PRId
                                                 0xad090100,    // sw   t1, 0x100(t0)
                                                 0x40098000,    // mfc0 t1, Config
                                                 0xad090104,    // sw   t1, 0x104(t0)
                                                 0x3c0a1234,    // lui  t2, 0x1234
                                                 0x354a5680,    // ori  t2, t2, 0x5680
                                                 0x7c0a5c20,    // seb  t3, t2      Release 2
                                                 0x7c0a60a0,    // wsbh t4, t2      Release 2
                                                 0xad0b0108,    // sw   t3, 0x108(t0)
                                                 0xad0c010c,    // sw   t4, 0x10c(t0)
                                                 0x1000ffff,    // b    .
                                                 0x00000000}),  // nop
                                          at);
    EXPECT_EQ(board::default_config(c.cpu), c.config);
    const Bytes out = b.read(at + 0x100, 16);
    EXPECT_EQ(out, words({c.prid, c.config, c.release2 ? 0xFFFFFF80 : board::Board::fill_word(CPHYSADDR(at + 0x108)),
                          c.release2 ? 0x34128056 : board::Board::fill_word(CPHYSADDR(at + 0x10c))}));
    if (c.release2) {
        EXPECT_EQ(r.end.kind, board::EndKind::halt) << board::to_text(r);
    } else {
        EXPECT_EQ(r.end.kind, board::EndKind::exception) << board::to_text(r);
        EXPECT_EQ(r.end.code, 10u);
        EXPECT_EQ(r.end.pc, at + 28);
    }
}

INSTANTIATE_TEST_SUITE_P(Board, Processor,
                         ::testing::Values(CpuCase{"4Kc", board::Cpu::mips4kc, 0x00018000, 0x80008082, false},
                                           CpuCase{"24Kc", board::Cpu::mips24kc, 0x00019300, 0x80008482, true},
                                           CpuCase{"74Kc", board::Cpu::mips74kc, 0x00019700, 0x80008482, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- CACHE and SYNC: a summary per instruction, the full list on request ----

TEST(Board, CacheOperationsAreSummedPerSiteAndListedOnRequest) {
    board::BoardConfig cfg;
    cfg.full_cache_trace = true;
    const board::RunResult r = run(words({0x3c088010,    //    lui   t0, 0x8010
                                          0x25090080,    //    addiu t1, t0, 128
                                          0xbd150000,    // 1: cache Hit_Writeback_Inv_D, 0(t0)
                                          0xbd100000,    //    cache Hit_Invalidate_I, 0(t0)
                                          0x1509fffd,    //    bne   t0, t1, 1b
                                          0x25080020,    //    addiu t0, t0, 32   (delay slot)
                                          0x0000000f,    //    sync
                                          0x1000ffff,    //    b     .
                                          0x00000000}),  //    nop
                                   at, cfg);
    ASSERT_EQ(r.end.kind, board::EndKind::halt);
    ASSERT_EQ(r.cache_sites.size(), 2u);
    const board::CacheSite& d = r.cache_sites[0];
    const board::CacheSite& i = r.cache_sites[1];
    EXPECT_EQ(d.pc, at + 8);
    EXPECT_EQ(d.op, 0x15);
    EXPECT_EQ(i.op, 0x10);
    for (const board::CacheSite* s : {&d, &i}) {
        EXPECT_EQ(s->count, 5u);
        EXPECT_EQ(s->first, 0x80100000u);
        EXPECT_EQ(s->last, 0x80100080u);
        EXPECT_TRUE(s->stride_line);
    }
    ASSERT_EQ(r.cache_ops.size(), 10u);
    for (std::size_t k = 0; k < 10; ++k) {
        EXPECT_EQ(r.cache_ops[k].op, k % 2 == 0 ? 0x15 : 0x10);
        EXPECT_EQ(r.cache_ops[k].addr, 0x80100000u + 32 * (k / 2));
    }
    ASSERT_EQ(r.barriers.size(), 1u);
    EXPECT_EQ(r.barriers[0].kind, board::Barrier::sync);
    EXPECT_GT(r.barriers[0].seq, i.last_seq);
}

// ---- The kernel end: the jump to KERNEL_LOAD_ADDR once code ran at the link address ----

const Bytes jump_to_kernel = words({0x3c041111,    // lui a0, 0x1111
                                    0x34841111,    // ori a0, a0, 0x1111
                                    0x24050000,    // li  a1, 0
                                    0x2406ffff,    // li  a2, -1
                                    0x3c0755aa,    // lui a3, 0x55aa
                                    0x34e700ff,    // ori a3, a3, 0xff
                                    0x3c1d81cd,    // lui sp, 0x81cd
                                    0x3c088006,    // lui t0, 0x8006
                                    0x01000008,    // jr  t0
                                    0x00000000});  // nop

TEST(Board, KernelEndRecordsTheRegistersTheKernelGets) {
    const board::RunResult r = run(jump_to_kernel, LOADER_LINK_ADDR);
    ASSERT_EQ(r.end.kind, board::EndKind::kernel) << board::to_text(r);
    EXPECT_EQ(r.end.pc, KERNEL_LOAD_ADDR);
    ASSERT_TRUE(r.kernel);
    EXPECT_EQ(r.kernel->args, (std::array<std::uint32_t, 4>{0x11111111, 0, 0xFFFFFFFF, 0x55AA00FF}));
    EXPECT_EQ(r.kernel->sp, 0x81CD0000u);
    EXPECT_EQ(r.insns.loader, 10u);
}

TEST(Board, FollowingTheKernelRunsOnIntoIt) {
    board::BoardConfig cfg;
    cfg.follow_kernel = true;
    const board::RunResult r = run(jump_to_kernel, LOADER_LINK_ADDR, cfg);
    ASSERT_TRUE(r.kernel);
    // Nothing was placed there: the fill pattern stops the core on the kernel's first word.
    EXPECT_EQ(r.end.kind, board::EndKind::exception);
    EXPECT_EQ(r.end.pc, KERNEL_LOAD_ADDR);
}

TEST(Board, NoKernelEndWithoutCodeAtTheLinkAddress) {
    const board::RunResult r = run(jump_to_kernel, at);
    EXPECT_FALSE(r.kernel);
    EXPECT_EQ(r.end.kind, board::EndKind::exception);
    EXPECT_EQ(r.end.pc, KERNEL_LOAD_ADDR);
}

}  // namespace
