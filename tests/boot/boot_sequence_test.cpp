// The whole boot on the emulated board, from the boot monitor's jump to the kernel's entry:
// console, kernel bytes, hand-off registers, cache passes, CP0 set-up, run addresses and
// the failure paths.
#include "boot_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>

namespace {

using namespace boottest;
using board::Board;
using board::EndKind;
using imagetest::Scratch;

// The CACHE operations the passes use, by their encodings.
constexpr std::uint8_t hit_writeback_inv_d = 0x15;
constexpr std::uint8_t hit_invalidate_i = 0x10;

const Bytes& demo_kernel() {
    static const Bytes k = imagetest::read_file(DEMO_KERNEL);
    return k;
}

// One image of the demo kernel, shared by the tests that only boot it.
const Image& demo_image() {
    static const Scratch scratch;
    static const Image img = build_kernel(scratch, demo_kernel());
    return img;
}

// What every successful boot must show, whatever the kernel and the run address.
void expect_booted(const Board& b, const board::RunResult& r, const Image& img, const Bytes& kernel,
                   const std::array<std::uint32_t, 4>& args) {
    ASSERT_EQ(r.end.kind, EndKind::kernel) << board::to_text(r);
    EXPECT_EQ(r.end.pc, KERNEL_LOAD_ADDR);
    EXPECT_EQ(r.console, success_console());
    ASSERT_TRUE(r.kernel);
    EXPECT_EQ(r.kernel->args, args);
    EXPECT_EQ(r.kernel->sp, img.link.stack_top - 16);
    EXPECT_EQ(b.read(KERNEL_LOAD_ADDR, kernel.size()), kernel);
    EXPECT_TRUE(r.changed.empty()) << board::to_text(r);

    // The kernel pass: data before instruction on each line, rising by 32, last line the
    // one holding the kernel's last byte.
    const auto pass = kernel_pass(r);
    ASSERT_EQ(pass.size(), 2u);
    const std::uint64_t lines = (kernel.size() - 1) / 32 + 1;
    EXPECT_EQ(pass[0].op, hit_writeback_inv_d);
    EXPECT_EQ(pass[1].op, hit_invalidate_i);
    for (const auto& s : pass) {
        EXPECT_EQ(s.count, lines);
        EXPECT_EQ(s.first, KERNEL_LOAD_ADDR);
        EXPECT_EQ(s.last, KERNEL_LOAD_ADDR + 32 * (lines - 1));
        EXPECT_TRUE(s.stride_line);
    }
    EXPECT_LT(pass[0].first_seq, pass[1].first_seq);
    EXPECT_LT(pass[0].last_seq, pass[1].last_seq);
    // The start message follows the pass, and the jump follows the message.
    EXPECT_GT(r.uart.back().seq, pass[1].last_seq);
}

struct ArgsRow {
    const char* name;
    std::array<std::uint32_t, 4> args;
};
void PrintTo(const ArgsRow& r, std::ostream* os) { *os << r.name; }

class BootArgs : public testing::TestWithParam<ArgsRow> {};

TEST_P(BootArgs, DemoKernelStartsWithTheMonitorsRegisters) {
    const Image& img = demo_image();
    board::BoardConfig c = config_for(img, demo_kernel().size());
    c.args = GetParam().args;
    Board b(c);
    const auto r = b.boot_image(img.path);
    expect_booted(b, r, img, demo_kernel(), GetParam().args);

    // The start-up's pass over its copy: every line of the image and the gap, data before
    // instruction, then one sync before anything else runs there.
    const auto pass = startup_pass(r);
    ASSERT_EQ(pass.size(), 2u);
    const std::uint32_t lines = (img.link.zeroed_data_start - LOADER_LINK_ADDR) / 32;
    for (const auto& s : pass) {
        EXPECT_EQ(s.count, lines);
        EXPECT_EQ(s.first, LOADER_LINK_ADDR);
        EXPECT_EQ(s.last, img.link.zeroed_data_start - 32);
        EXPECT_TRUE(s.stride_line);
    }
    EXPECT_EQ(pass[0].op, hit_writeback_inv_d);
    EXPECT_EQ(pass[1].op, hit_invalidate_i);
    ASSERT_EQ(syncs(r), 1u);
    const auto sync = std::find_if(r.barriers.begin(), r.barriers.end(),
                                   [](const auto& e) { return e.kind == board::Barrier::sync; });
    EXPECT_GT(sync->seq, pass[1].last_seq);
    EXPECT_LT(sync->seq, kernel_pass(r)[0].first_seq);
}

INSTANTIATE_TEST_SUITE_P(Registers, BootArgs,
                         testing::Values(ArgsRow{"zeros", {0, 0, 0, 0}},
                                         ArgsRow{"ones", {~0u, ~0u, ~0u, ~0u}},
                                         ArgsRow{"mixed", {0x80060000, 0x00000001, 0xDEADBEEF, 0x5A5AA5A5}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reference kernel, as large as the delivered one: decoded bit for bit, both passes over
// their whole ranges.
TEST(ReferenceKernel, Boots) {
    const Bytes kernel = imagetest::read_file(REFERENCE_KERNEL);
    const Image img = load_image(REFERENCE_IMAGE, REFERENCE_LOADER_ELF);
    board::BoardConfig c = config_for(img, kernel.size());
    c.budget = 100 * kernel.size();
    c.args = {0, ~0u, 0x12345678, 0x87654321};
    Board b(c);
    const auto r = b.boot_image(img.path);
    expect_booted(b, r, img, kernel, c.args);
    EXPECT_EQ(kernel_pass(r)[0].count, 497710u);
    EXPECT_EQ(kernel_pass(r)[0].last, 0x80F905A0u);
    const auto pass = startup_pass(r);
    ASSERT_EQ(pass.size(), 2u);
    EXPECT_EQ(pass[0].count, (img.link.zeroed_data_start - LOADER_LINK_ADDR) / 32);
    EXPECT_EQ(syncs(r), 1u);
}

// The cores a boot must work on: a Release 1 core, which raises RI on any Release 2
// instruction the compiler might have put into the loader, and the board's default.
struct CoreRow {
    const char* name;
    board::Cpu cpu;
};
const CoreRow cores[] = {{"release1_4kc", board::Cpu::mips4kc}, {"default_24kc", board::Cpu::mips24kc}};

// Entered at the load address, at the link address (nothing to copy) and at the uncached
// alias of the load address: the same console and the same kernel, on each core.
struct RunAddrRow {
    const char* name;
    std::uint32_t run_addr;
    bool copies;
};
const RunAddrRow run_addresses[] = {{"load_address", KERNEL_LOAD_ADDR, true},
                                    {"link_address", LOADER_LINK_ADDR, false},
                                    {"uncached_alias", KSEG1ADDR(KERNEL_LOAD_ADDR), true}};

class RunAddress : public testing::TestWithParam<std::tuple<RunAddrRow, CoreRow>> {};

TEST_P(RunAddress, SameBootWhereverTheMonitorPutsIt) {
    const auto& [row, core] = GetParam();
    const Image& img = demo_image();
    board::BoardConfig c = config_for(img, demo_kernel().size());
    c.run_addr = row.run_addr;
    c.cpu = core.cpu;
    Board b(c);
    const auto r = b.boot_image(img.path);
    expect_booted(b, r, img, demo_kernel(), c.args);
    EXPECT_EQ(r.entry, row.run_addr);
    EXPECT_EQ(startup_pass(r).size(), row.copies ? 2u : 0u);
    EXPECT_EQ(syncs(r), row.copies ? 1u : 0u);
    if (row.copies) {
        // The copy takes the gap up to the zeroed data from beyond the loaded image.
        const std::uint32_t gap = img.link.zeroed_data_start - img.link.payload_end;
        const Bytes got = b.read(img.link.payload_end, gap);
        for (std::uint32_t i = 0; i < gap; ++i)
            EXPECT_EQ(got[i], fill_byte(row.run_addr + img.link.raw_size() + i)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Entry, RunAddress, testing::Combine(testing::ValuesIn(run_addresses), testing::ValuesIn(cores)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_on_" + std::get<1>(info.param).name;
                         });

TEST(RunAddress, GapHoldsTheBytesBehindTheLoadedImage) {
    // The demo image's end may fall on a cache line; find a kernel whose image leaves a gap.
    for (std::size_t size = 2000; size < 2100; ++size) {
        const Scratch scratch;
        const Bytes kernel = imagetest::kernel_bytes(size, 7);
        const Image img = build_kernel(scratch, kernel);
        if (img.link.payload_end % 32 == 0) continue;
        Board b(config_for(img, kernel.size()));
        const auto r = b.boot_image(img.path);
        ASSERT_EQ(r.end.kind, EndKind::kernel);
        const std::uint32_t gap = img.link.zeroed_data_start - img.link.payload_end;
        const Bytes got = b.read(img.link.payload_end, gap);
        for (std::uint32_t i = 0; i < gap; ++i)
            EXPECT_EQ(got[i], fill_byte(KERNEL_LOAD_ADDR + img.link.raw_size() + i));
        EXPECT_EQ(b.read(LOADER_LINK_ADDR, img.raw.size()), img.raw);
        return;
    }
    FAIL() << "no kernel size left a gap";
}

// The seven CP0 writes in their order, with Status and Config derived from what the boot
// monitor left.
struct Cp0Row {
    std::uint32_t status_in, status_out, config_in, config_out;
};
void PrintTo(const Cp0Row& r, std::ostream* os) {
    *os << std::hex << "Status " << r.status_in << " Config " << r.config_in;
}

class Cp0Setup : public testing::TestWithParam<Cp0Row> {};

TEST_P(Cp0Setup, SevenWritesInOrder) {
    const Image& img = demo_image();
    board::BoardConfig c = config_for(img, demo_kernel().size());
    c.status = GetParam().status_in;
    c.config = GetParam().config_in;
    Board b(c);
    const auto r = b.boot_image(img.path);
    ASSERT_EQ(r.end.kind, EndKind::kernel) << board::to_text(r);
    const auto w = r.cp0_writes();
    struct Expected { unsigned reg; std::uint32_t value; };
    const Expected expected[] = {{18, 0}, {19, 0}, {13, 0}, {12, GetParam().status_out},
                                 {16, GetParam().config_out}, {9, 0}, {11, 0}};
    ASSERT_EQ(w.size(), std::size(expected));
    for (std::size_t i = 0; i < w.size(); ++i) {
        EXPECT_EQ(w[i].reg, expected[i].reg) << i;
        EXPECT_EQ(w[i].sel, 0) << i;
        EXPECT_EQ(w[i].value, expected[i].value) << board::cp0_name(w[i].reg, w[i].sel);
    }
    // One barrier between the Status and the Config write, one after the last write.
    std::vector<std::uint64_t> ehb;
    for (const auto& e : r.barriers)
        if (e.kind == board::Barrier::ehb) ehb.push_back(e.seq);
    ASSERT_EQ(ehb.size(), 2u);
    EXPECT_GT(ehb[0], w[3].seq);
    EXPECT_LT(ehb[0], w[4].seq);
    EXPECT_GT(ehb[1], w[6].seq);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Cp0Setup,
                         testing::Values(Cp0Row{0x00400004, 0x10400000, 0x80240082, 0x80240083},
                                         Cp0Row{0x1000FF01, 0x1000FF00, 0x80240087, 0x80240083},
                                         Cp0Row{0xFFFFFFFF, 0xFFFFFFE0, 0x80008482, 0x80008483}),
                         [](const auto& info) {
                             char name[40];
                             std::snprintf(name, sizeof name, "status_%08x_config_%08x",
                                           static_cast<unsigned>(info.param.status_in),
                                           static_cast<unsigned>(info.param.config_in));
                             return std::string(name);
                         });

// Failure paths: the messages in their order, the halt, and nothing after it, on each core.
TEST(BootFailure, BadPropertiesAndDataErrorsHalt) {
    const Scratch scratch;
    const Bytes kernel = imagetest::kernel_bytes(6000, 3);
    const Bytes good = encode(scratch, kernel);
    Bytes bad_props = good;
    bad_props[0] = 225;
    Bytes cut = good;
    cut.resize(good.size() / 2);
    Bytes corrupted = good;
    corrupted[13] ^= 0x80;  // the range coder's first byte must be zero

    struct Row {
        const char* name;
        const Bytes& stream;
        std::string console;
    } rows[] = {{"bad properties", bad_props, bad_properties_console()},
                {"cut short", cut, data_error_console()},
                {"corrupted", corrupted, data_error_console()}};
    for (const Row& row : rows) {
        const Scratch s;
        const Image img = build_stream(s, row.stream);
        for (const CoreRow& core : cores) {
            SCOPED_TRACE(std::string(row.name) + " on " + core.name);
            board::BoardConfig c = config_for(img, kernel.size());
            c.cpu = core.cpu;
            Board b(c);
            const auto r = b.boot_image(img.path);
            EXPECT_EQ(r.end.kind, EndKind::halt) << board::to_text(r);
            EXPECT_EQ(r.console, row.console);
            EXPECT_FALSE(r.kernel);
            EXPECT_TRUE(kernel_pass(r).empty());
            EXPECT_TRUE(r.changed.empty()) << board::to_text(r);
        }
    }
}

// The zeroed words hold the board's fill pattern before the start; on the bad-properties
// path nothing sets lzma_props, so it shows what the start-up left: zero, on both start-up
// paths.
TEST(ZeroedData, ClearedOnBothStartupPaths) {
    const Scratch scratch;
    Bytes stream = encode(scratch, imagetest::kernel_bytes(3000, 5));
    stream[0] = 230;
    const Image img = build_stream(scratch, stream);
    for (const std::uint32_t run_addr : {std::uint32_t{KERNEL_LOAD_ADDR}, std::uint32_t{LOADER_LINK_ADDR}}) {
        SCOPED_TRACE(run_addr);
        board::BoardConfig c = config_for(img, 3000);
        c.run_addr = run_addr;
        Board b(c);
        const auto r = b.boot_image(img.path);
        ASSERT_EQ(r.end.kind, EndKind::halt);
        EXPECT_EQ(r.console, bad_properties_console());
        EXPECT_NE(board::Board::fill_word(CPHYSADDR(img.link.lzma_props)), 0u);
        for (std::uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(word(b, img.link.lzma_props + 4 * i), 0u) << i;
        EXPECT_EQ(word(b, img.link.kernel_load_addr), KERNEL_LOAD_ADDR);
        EXPECT_EQ(word(b, img.link.kernel_size), 3000u);
        EXPECT_EQ(word(b, img.link.stream_cursor), img.link.payload_size() - 13);
        EXPECT_EQ(word(b, img.link.stream_cursor + 4), img.link.payload_start + 13);
        // The stack's lowest word lies above the zeroed data and is never written.
        EXPECT_EQ(word(b, img.link.zeroed_data_end), board::Board::fill_word(CPHYSADDR(img.link.zeroed_data_end)));
    }
}

// The kernel pass covers the line of the last byte: 1, 31, 32 bytes take one line, 33 and
// 64 two, 65 three.
TEST(KernelPass, LinesFollowTheKernelSize) {
    const std::pair<std::size_t, std::uint32_t> rows[] = {{1, 1}, {31, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}};
    for (const auto& [size, lines] : rows) {
        SCOPED_TRACE(size);
        const Scratch scratch;
        const Bytes kernel = imagetest::kernel_bytes(size, 11);
        const Image img = build_kernel(scratch, kernel);
        board::BoardConfig c = config_for(img, kernel.size());
        c.full_cache_trace = true;
        Board b(c);
        const auto r = b.boot_image(img.path);
        expect_booted(b, r, img, kernel, b.config().args);
        ASSERT_EQ(kernel_pass(r).size(), 2u);
        EXPECT_EQ(kernel_pass(r)[0].count, lines);
        // Operation by operation: each line written back, then invalidated, then the next.
        std::vector<board::CacheOp> ops;
        for (const auto& op : r.cache_ops)
            if (op.addr < LOADER_LINK_ADDR) ops.push_back(op);
        ASSERT_EQ(ops.size(), 2u * lines);
        for (std::uint32_t i = 0; i < lines; ++i) {
            EXPECT_EQ(ops[2 * i].op, hit_writeback_inv_d);
            EXPECT_EQ(ops[2 * i + 1].op, hit_invalidate_i);
            EXPECT_EQ(ops[2 * i].addr, KERNEL_LOAD_ADDR + 32 * i);
            EXPECT_EQ(ops[2 * i + 1].addr, KERNEL_LOAD_ADDR + 32 * i);
        }
    }
}

// An end marker after 1,000 bytes under a header that says 5,000: success, and the pass
// covers the 5,000 bytes the header gives; past the marker the area keeps what it held,
// the loaded image.
TEST(KernelPass, EndMarkerBeforeTheHeadersSize) {
    const Scratch scratch;
    const Bytes kernel = imagetest::kernel_bytes(1000, 13);
    Bytes stream = encode(scratch, kernel, {"-lc1", "-lp2", "-pb2", "-d23", "-eos"});
    put_le32(stream, 5, 5000);
    put_le32(stream, 9, 0);
    const Image img = build_stream(scratch, stream);
    Board b(config_for(img, 5000));
    const auto r = b.boot_image(img.path);
    ASSERT_EQ(r.end.kind, EndKind::kernel) << board::to_text(r);
    EXPECT_EQ(r.console, success_console());
    EXPECT_EQ(b.read(KERNEL_LOAD_ADDR, 1000), kernel);
    const Bytes rest = b.read(KERNEL_LOAD_ADDR + 1000, 4000);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), img.raw.begin() + 1000));
    const auto pass = kernel_pass(r);
    ASSERT_EQ(pass.size(), 2u);
    for (const auto& s : pass) {
        EXPECT_EQ(s.count, 157u);
        EXPECT_EQ(s.last, 0x80061380u);
    }
}

}  // namespace
