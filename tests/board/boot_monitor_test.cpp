// The boot monitor: which image files it refuses and why, and where it places and enters
// the ones it takes.
#include "board/board.h"
#include "board_paths.h"
#include "boot/layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, not an exception, so Refused checks the size
// before it edits any bytes.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Overwrites bytes in place, most significant first, and never grows the file: at() throws
// std::out_of_range if the field lies past the end.
void put_be16(Bytes& f, std::size_t off, std::uint16_t v) {
    f.at(off) = static_cast<std::uint8_t>(v >> 8);
    f.at(off + 1) = static_cast<std::uint8_t>(v);
}

void put_be32(Bytes& f, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        f.at(off + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The casts come before the shifts because a byte promotes to signed int, and 0x80 or more shifted
// left by 24 would not fit in one.
std::uint32_t be32(const Bytes& f, std::size_t off) {
    return std::uint32_t(f.at(off)) << 24 | std::uint32_t(f.at(off + 1)) << 16 | std::uint32_t(f.at(off + 2)) << 8 |
           f.at(off + 3);
}

// ELF32 header fields: e_type 16, e_machine 18, e_phoff 28, e_phentsize 42, e_phnum 44;
// program header: p_offset +4, p_paddr +12, p_filesz +16, p_memsz +20.
struct Refusal {
    const char* name;
    // Edits the file in place and may also shorten it.
    std::function<void(Bytes&)> damage;
    const char* message;  // a part of the error
};

class Refused : public ::testing::TestWithParam<Refusal> {};

// Reads the ELF afresh for each case, so one case's damage never reaches the next. Only
// board::Error counts as a refusal; an exception of another type fails the test.
TEST_P(Refused, WithAClearError) {
    Bytes elf = read_file(DEMO_KERNEL_ELF);
    // 52 bytes is the size of an ELF32 header, so the edits at fixed header offsets stay inside
    // the file.
    ASSERT_GT(elf.size(), 52u);
    GetParam().damage(elf);
    board::Board b;
    try {
        b.boot_image(elf);
        FAIL() << "the boot monitor took it";
    } catch (const board::Error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// Offset of the first program header, taken from e_phoff. The cases that use it change only that
// entry.
std::size_t phdr(const Bytes& f) { return be32(f, 28); }

// Each case spoils one property of a good file, so the message shows which check fired. For
// SegmentOutsideRam, 0x83000000 is physical 0x03000000, or 48 MiB, beyond the 32 MiB of RAM.
INSTANTIATE_TEST_SUITE_P(
    BootMonitor, Refused,
    ::testing::Values(
        Refusal{"NotElf", [](Bytes& f) { f[1] = 'X'; }, "not an ELF file"},
        Refusal{"Truncated", [](Bytes& f) { f.resize(40); }, "truncated"},
        Refusal{"Class64", [](Bytes& f) { f[4] = 2; }, "not a 32-bit ELF file"},
        Refusal{"LittleEndian", [](Bytes& f) { f[5] = 1; }, "not a big-endian ELF file"},
        Refusal{"NotMips", [](Bytes& f) { put_be16(f, 18, 3); }, "not a MIPS ELF file (machine 3)"},
        Refusal{"Relocatable", [](Bytes& f) { put_be16(f, 16, 1); }, "not an executable ELF file"},
        Refusal{"NoProgramHeaders", [](Bytes& f) { put_be16(f, 44, 0); }, "no program headers"},
        Refusal{"ProgramHeadersPastTheEnd", [](Bytes& f) { put_be32(f, 28, static_cast<std::uint32_t>(f.size())); },
                "program headers lie beyond the end of the file"},
        Refusal{"SegmentPastTheEnd",
                [](Bytes& f) {
                    // Both sizes are raised together: with p_filesz alone, p_memsz would be the
                    // smaller one and the file could be refused for that instead.
                    put_be32(f, phdr(f) + 16, static_cast<std::uint32_t>(f.size()));
                    put_be32(f, phdr(f) + 20, static_cast<std::uint32_t>(f.size()));
                },
                "runs past the end of the file"},
        Refusal{"MemszBelowFilesz", [](Bytes& f) { put_be32(f, phdr(f) + 20, 4); }, "below p_filesz"},
        Refusal{"SegmentOutsideRam", [](Bytes& f) { put_be32(f, phdr(f) + 12, 0x83000000); },
                "does not fit in the board's 32 MiB of RAM"},
        Refusal{"NoLoadableSegment", [](Bytes& f) { put_be32(f, phdr(f), 4); },
                "no loadable segment"}),
    [](const auto& info) { return std::string(info.param.name); });

// The raw programs fail for being empty and for an address that is not a multiple of 4.
TEST(BootMonitor, RefusesABadRawProgramAndABadBoard) {
    board::Board b;
    EXPECT_THROW(b.boot_raw({}, KERNEL_LOAD_ADDR), board::Error);
    EXPECT_THROW(b.boot_raw({0, 0, 0, 0}, KERNEL_LOAD_ADDR + 2), board::Error);
    board::BoardConfig big;
    big.ram_mib = 512;  // would reach the UART's window
    // The braces matter: board::Board(big) as a statement would declare a new default board named
    // big and never use the configuration.
    EXPECT_THROW(board::Board{big}, board::Error);
}

// The demo kernel is linked at KERNEL_LOAD_ADDR; run through the uncached alias its absolute
// addresses still reach its own bytes, so it reports the same line from there.
struct Placement {
    const char* name;
    // When empty, the image runs at the address its program header gives.
    std::optional<std::uint32_t> run_addr;
    std::uint32_t base;  // where it runs
};

class Placed : public ::testing::TestWithParam<Placement> {};

// The load address is the same in both cases, and only the entry and the final pc show which alias
// the code ran through.
TEST_P(Placed, AtItsAddressOrTheRunAddress) {
    board::BoardConfig cfg;
    cfg.run_addr = GetParam().run_addr;
    board::Board b(cfg);
    const board::RunResult r = b.boot_image(DEMO_KERNEL_ELF);
    const Bytes demo = read_file(DEMO_KERNEL_BIN);
    EXPECT_EQ(r.entry, GetParam().base);
    ASSERT_EQ(r.loaded.size(), 1u);
    EXPECT_EQ(r.loaded[0].begin, KERNEL_LOAD_ADDR);  // both name the same RAM
    EXPECT_EQ(r.loaded[0].end - r.loaded[0].begin, demo.size());
    // The flat binary serves as the reference: the bytes placed from the ELF segment must equal it
    // exactly, and the run must leave them unchanged.
    EXPECT_EQ(b.read(KERNEL_LOAD_ADDR, demo.size()), demo);
    EXPECT_EQ(r.end.kind, board::EndKind::halt);
    // The top byte is enough to tell the aliases apart: 0x80060000 gives 0x80000000 and its
    // uncached alias 0xA0060000 gives 0xA0000000.
    EXPECT_EQ(r.end.pc & 0xFF000000, GetParam().base & 0xFF000000);
    EXPECT_NE(r.console.find(" ok\n\r"), std::string::npos) << r.console;
}

INSTANTIATE_TEST_SUITE_P(BootMonitor, Placed,
                         ::testing::Values(Placement{"AtPaddr", std::nullopt, KERNEL_LOAD_ADDR},
                                           Placement{"Uncached", KSEG1ADDR(KERNEL_LOAD_ADDR), KSEG1ADDR(KERNEL_LOAD_ADDR)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BootMonitor, FillsRamWithAPatternBeforeEachBoot) {
    board::Board b;
    // The program only loops on its first word, so the address read below still holds what the
    // boot put there.
    b.boot_raw({0x10, 0x00, 0xff, 0xff, 0, 0, 0, 0}, KERNEL_LOAD_ADDR);  // b . ; nop
    const Bytes w = b.read(0x81000000, 4);
    // fill_word takes a physical address, here 0x01000000, while read takes the KSEG0 one.
    const std::uint32_t fill = board::Board::fill_word(CPHYSADDR(0x81000000));
    EXPECT_EQ(be32(w, 0), fill);
    // An LD, which MIPS32 reserves: code that runs into unwritten RAM stops there.
    EXPECT_EQ(fill >> 26, 0x37u);
}

}  // namespace
