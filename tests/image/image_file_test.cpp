// The image file, field by field and byte by byte, and the placement that the link gives
// the raw image and the regions above it. Each case links a payload whose end falls at
// another offset within a cache line, which moves every fill and offset behind it.
#include "image_test_util.h"

#include "boot/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace imagetest {
namespace {

// A loadable segment's file offset and address must agree modulo its alignment. The data model
// test expects that alignment to be 0x1000 too, so an offset of 0x1000 goes with a load address
// that is a multiple of 0x1000.
constexpr std::uint32_t raw_offset = 0x1000;  // file offset of the raw image
constexpr std::size_t ehdr_size = 52, phdr_size = 32, shdr_size = 40;
// Built from a pointer range because the text holds NULs inside; taken as a C string it would end
// at its first byte. The leading NUL is the empty name at offset 0, and sizeof counts the
// literal's own NUL: 1 + 8 + 24 + 25 + 23 = 81.
const Bytes strtab_bytes = [] {
    const char text[] = "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end";
    return Bytes(text, text + sizeof text);  // with the final NUL: 81 bytes
}();
const Bytes shstrtab_bytes = [] {
    const char text[] = "\0.symtab\0.strtab\0.shstrtab\0.text";
    return Bytes(text, text + sizeof text);  // 33 bytes
}();

struct Case {
    const char* name;
    unsigned payload_end_mod32;  // where in its cache line the raw image ends
};
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// The first four ends cover every remainder modulo 4, so the fill before the symbol table is 0, 3,
// 2 or 1 bytes. Up to the next 32-byte line the five ends leave 0, 31, 30, 29 and 1 bytes.
const auto cases = testing::Values(Case{"end_on_cache_line_no_gap", 0}, Case{"end_mod32_is_1", 1},
                                   Case{"end_mod32_is_2", 2}, Case{"end_mod32_is_3", 3},
                                   Case{"end_mod32_is_31", 31});
// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique,
// so a new case's name has to keep to that.
std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// SetUp runs before each test, so every case of both suites gets a link of its own. The two
// aliases below only give the one fixture two suite names.
class Linked : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const std::uint32_t start = LOADER_LINK_ADDR + payload_offset();
        // Grows by at most 31 bytes until the payload ends at the wanted place. With a start 20
        // bytes into a line and a wanted remainder of 1, 4000 ends at 20, so the loop stops at
        // 4013.
        std::size_t length = 4000;
        while ((start + length) % 32 != GetParam().payload_end_mod32) ++length;
        // The 13 bytes taken off are the stream's header, so header and data together make up
        // length.
        built = build_from_stream(scratch, crafted_stream(0x6D, 0x00800000, 6000, length - 13));
        file = read_file(built.image);
        // Computed from the parts rather than read from the image, so the tests compare the file
        // with an independent figure. It counts on the payload being the last thing in the raw
        // image.
        raw_size = payload_offset() + static_cast<std::uint32_t>(length);
    }

    Scratch scratch;
    Built built;
    Bytes file;
    std::uint32_t raw_size = 0;
};

using ImageFile = Linked;
using Placement = Linked;

// The range is half open, and an empty one passes; the cases without fill rely on that. Both ends
// must lie within b, with from not above to.
bool all_zero(const Bytes& b, std::size_t from, std::size_t to) {
    return std::all_of(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to),
                       [](std::uint8_t x) { return x == 0; });
}

TEST_P(ImageFile, MatchesTheDataModel) {
    // Where each part lies follows from the raw image's size alone.
    const std::uint32_t raw_end = raw_offset + raw_size;
    const std::uint32_t symtab = static_cast<std::uint32_t>(align_up(raw_end, 4));
    // 96 is six symbols of 16 bytes. The string tables have alignment 1, so they follow without
    // fill.
    const std::uint32_t strtab = symtab + 96, shstrtab = strtab + 81;
    // The three tables take 96 + 81 + 33 = 210 bytes from a 4-byte boundary, so two fill bytes
    // always come before the section headers.
    const std::uint32_t shoff = static_cast<std::uint32_t>(align_up(shstrtab + 33, 4));
    // Stops the test on a wrong size, because the checks below index the file with these offsets.
    ASSERT_EQ(file.size(), shoff + 5 * shdr_size);

    // ELF header. The identification is checked as bytes: readelf names two fields "Version".
    const Bytes ident = {0x7F, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), ident);
    auto h = elf_header(scratch, built.image);
    EXPECT_EQ(h["Class"], "ELF32");
    EXPECT_EQ(h["Data"], "2's complement, big endian");
    EXPECT_EQ(h["OS/ABI"], "UNIX - System V");
    EXPECT_EQ(h["ABI Version"], "0");
    EXPECT_EQ(h["Type"], "EXEC (Executable file)");
    EXPECT_EQ(h["Machine"], "MIPS R3000");  // e_machine 8
    EXPECT_EQ(be32(file, 20), 1u) << "e_version";
    // Written out as a number, so a changed constant in the layout header cannot move the
    // expectation along with the image.
    EXPECT_EQ(h["Entry point address"], "0x80060000");
    EXPECT_EQ(h["Start of program headers"], "52 (bytes into file)");
    EXPECT_EQ(h["Start of section headers"], std::to_string(shoff) + " (bytes into file)");
    EXPECT_EQ(h["Flags"], "0x0");
    EXPECT_EQ(h["Size of this header"], "52 (bytes)");
    EXPECT_EQ(h["Size of program headers"], "32 (bytes)");
    EXPECT_EQ(h["Number of program headers"], "1");
    EXPECT_EQ(h["Size of section headers"], "40 (bytes)");
    EXPECT_EQ(h["Number of section headers"], "5");
    EXPECT_EQ(h["Section header string table index"], "4");

    const auto ph = segments(scratch, built.image);
    ASSERT_EQ(ph.size(), 1u);
    EXPECT_EQ(ph[0].type, "LOAD");
    EXPECT_EQ(ph[0].offset, raw_offset);
    EXPECT_EQ(ph[0].vaddr, KERNEL_LOAD_ADDR);
    EXPECT_EQ(ph[0].paddr, KERNEL_LOAD_ADDR);
    EXPECT_EQ(ph[0].filesz, raw_size);
    EXPECT_EQ(ph[0].memsz, raw_size) << "nothing to zero-fill for the boot monitor";
    EXPECT_EQ(ph[0].flags, "R E");
    EXPECT_EQ(ph[0].align, 0x1000u);

    struct Row { const char* name; const char* type; const char* flags; std::uint32_t addr, offset, size;
                 unsigned link, info, align; std::uint32_t entsize; };
    // In the .symtab row, link 3 is the index of .strtab, and info 2 is the index of the first
    // global symbol. Adding a local symbol or moving a section changes these numbers.
    const Row expected[] = {
        {"", "NULL", "", 0, 0, 0, 0, 0, 0, 0},
        {".text", "PROGBITS", "AX", KERNEL_LOAD_ADDR, raw_offset, raw_size, 0, 0, 1, 0},
        {".symtab", "SYMTAB", "", 0, symtab, 96, 3, 2, 4, 16},
        {".strtab", "STRTAB", "", 0, strtab, 81, 0, 0, 1, 0},
        {".shstrtab", "STRTAB", "", 0, shstrtab, 33, 0, 0, 1, 0},
    };
    const auto sh = sections(scratch, built.image);
    ASSERT_EQ(sh.size(), 5u);
    for (unsigned i = 0; i < 5; ++i) {
        SCOPED_TRACE("section " + std::to_string(i));
        const Row& e = expected[i];
        EXPECT_EQ(sh[i].index, i);
        EXPECT_EQ(sh[i].name, e.name);
        EXPECT_EQ(sh[i].type, e.type);
        EXPECT_EQ(sh[i].flags, e.flags);
        EXPECT_EQ(sh[i].addr, e.addr);
        EXPECT_EQ(sh[i].offset, e.offset);
        EXPECT_EQ(sh[i].size, e.size);
        EXPECT_EQ(sh[i].link, e.link);
        EXPECT_EQ(sh[i].info, e.info);
        EXPECT_EQ(sh[i].align, e.align);
        EXPECT_EQ(sh[i].entsize, e.entsize);
    }

    struct Sym { std::uint32_t value; const char* type; const char* bind; const char* ndx; const char* name; };
    // ELF wants local symbols ahead of global ones. The size symbol is absolute because its value
    // is a byte count, not an address in .text.
    const Sym expected_syms[] = {
        {0, "NOTYPE", "LOCAL", "UND", ""},
        {KERNEL_LOAD_ADDR, "SECTION", "LOCAL", "1", ""},
        {KERNEL_LOAD_ADDR, "NOTYPE", "GLOBAL", "1", "startup"},
        {raw_size, "NOTYPE", "GLOBAL", "ABS", "_binary_loader_bin_size"},
        {KERNEL_LOAD_ADDR, "NOTYPE", "GLOBAL", "1", "_binary_loader_bin_start"},
        {KERNEL_LOAD_ADDR + raw_size, "NOTYPE", "GLOBAL", "1", "_binary_loader_bin_end"},
    };
    const auto syms = symbols(scratch, built.image);
    ASSERT_EQ(syms.size(), 6u);
    for (unsigned i = 0; i < 6; ++i) {
        SCOPED_TRACE("symbol " + std::to_string(i));
        const Sym& e = expected_syms[i];
        EXPECT_EQ(syms[i].index, i);
        EXPECT_EQ(syms[i].value, e.value);
        EXPECT_EQ(syms[i].size, 0u);
        EXPECT_EQ(syms[i].type, e.type);
        EXPECT_EQ(syms[i].bind, e.bind);
        EXPECT_EQ(syms[i].vis, "DEFAULT");
        EXPECT_EQ(syms[i].ndx, e.ndx);
        // readelf names a section symbol after its section; the file gives it no name.
        if (i != 1) {
            EXPECT_EQ(syms[i].name, e.name);
        }
        // st_name is the first word of each 16-byte entry, and 0 means no name. This also covers
        // symbol 1, whose printed name is not compared above.
        EXPECT_EQ(i >= 2, be32(file, symtab + 16 * i) != 0) << "st_name";
    }

    // The bytes between the parts, and the string tables.
    EXPECT_TRUE(all_zero(file, ehdr_size + phdr_size, raw_offset));
    EXPECT_EQ(Bytes(file.begin() + raw_offset, file.begin() + raw_end), objcopy_binary(scratch, built.loader_elf))
        << "the raw image is the link's bytes, unchanged";
    EXPECT_TRUE(all_zero(file, raw_end, symtab));
    EXPECT_EQ(Bytes(file.begin() + strtab, file.begin() + strtab + 81), strtab_bytes);
    EXPECT_EQ(Bytes(file.begin() + shstrtab, file.begin() + shstrtab + 33), shstrtab_bytes);
    EXPECT_TRUE(all_zero(file, shstrtab + 33, shoff));
    EXPECT_TRUE(all_zero(file, shoff, shoff + shdr_size)) << "section header 0 is all zero";
}

bool is_text(std::uint8_t c) { return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t'; }

TEST_P(Placement, FollowsTheRules) {
    const auto sym = symbols_by_name(scratch, built.loader_elf);
    const auto sh = sections(scratch, built.loader_elf);
    const Bytes raw(file.begin() + raw_offset, file.begin() + raw_offset + raw_size);
    auto at = [&](const char* name) { return sym.at(name).value; };
    auto raw_at = [&](std::uint32_t addr) { return addr - LOADER_LINK_ADDR; };

    // 1. startup first, then zero words up to the next 16-byte boundary.
    ASSERT_EQ(at("startup"), LOADER_LINK_ADDR);
    const std::uint32_t startup_end = at("startup") + sym.at("startup").size;
    ASSERT_GT(sym.at("startup").size, 0u) << "startup carries its size";
    const std::uint32_t routines = static_cast<std::uint32_t>(align_up(startup_end, 16));
    EXPECT_TRUE(all_zero(raw, raw_at(startup_end), raw_at(routines)));

    // 2. The other routines, each on a 4-byte boundary, end to end from the start-up's
    // fill to the messages: a routine whose section asks for more alignment leaves a gap.
    std::map<std::uint32_t, std::pair<std::string, std::uint32_t>> code;  // address: name, size
    for (const auto& [name, s] : sym) {
        // Marks inside the start-up (typed for per-phase counts) are part of it.
        if (s.type != "FUNC" || (s.value >= at("startup") && s.value < startup_end)) continue;
        EXPECT_EQ(s.value % 4, 0u) << name;
        EXPECT_GT(s.size, 0u) << name << " carries its size";
        code.emplace(s.value, std::make_pair(name, s.size));
    }
    std::uint32_t next = routines;
    std::string previous = "the start-up's fill";
    for (const auto& [addr, routine] : code) {
        EXPECT_EQ(addr, next) << std::hex << routine.first << " at 0x" << addr << " does not follow "
                              << previous << " (ends at 0x" << next << ")";
        next = addr + routine.second;
        previous = routine.first;
    }
    const Section& text = section(sh, ".text");
    EXPECT_EQ(text.addr + text.size, next) << "nothing follows the last routine, " << previous;

    // 3. Messages, each starting on a 4-byte boundary.
    const Section& rodata = section(sh, ".rodata");
    EXPECT_EQ(rodata.addr, next) << "the messages follow the last routine";
    const std::uint32_t rodata_end = rodata.addr + rodata.size;
    for (std::uint32_t a = rodata.addr; a < rodata_end;) {
        std::uint32_t b = a;
        while (b < rodata_end && is_text(raw[raw_at(b)])) ++b;
        if (b - a >= 4 && b < rodata_end && raw[raw_at(b)] == 0) {
            EXPECT_EQ(a % 4, 0u) << "message at " << std::hex << a;
        }
        a = b + 1;
    }

    // 4. The payload from the first 4-byte boundary after the messages to the raw image's end.
    EXPECT_EQ(at("payload_start") % 4, 0u);
    EXPECT_EQ(at("payload_start"), align_up(rodata_end, 4));
    EXPECT_EQ(raw[raw_at(at("payload_start")) - 1], 0) << "the last message's NUL or its fill";
    EXPECT_TRUE(all_zero(raw, raw_at(rodata_end), raw_at(at("payload_start"))));
    EXPECT_EQ(at("payload_end"), LOADER_LINK_ADDR + raw_size);
    EXPECT_EQ(at("payload_end") - at("payload_start"), built.stream.size());
    EXPECT_EQ(Bytes(raw.begin() + raw_at(at("payload_start")), raw.end()), built.stream);

    // 5. to 7. The regions above the image.
    EXPECT_EQ(at("zeroed_data_start"), align_up(at("payload_end"), CACHE_LINE_SIZE));
    EXPECT_EQ(at("zeroed_data_end"), at("zeroed_data_start") + ZEROED_DATA_SIZE);
    EXPECT_EQ(at("stack_top"), at("zeroed_data_end") + STACK_SIZE);
    EXPECT_EQ(at("prob_workspace"), at("stack_top"));
    if (GetParam().payload_end_mod32 == 0) {
        EXPECT_EQ(at("zeroed_data_start"), at("payload_end")) << "no gap";
    }
}

// The loader runs on every MIPS32 core: its code holds MIPS32 Release 1 instructions only,
// and the start-up's two hazard barriers, whose Release 2 encoding (sll zero, zero, 3) a
// Release 1 core executes as a no-op. Disassembled for Release 1, anything else is a .word.
TEST(LoaderCode, IsMips32Release1) {
    Scratch scratch;
    const auto dis = run(scratch, {CROSS_OBJDUMP, "-d", "-m", "mips:isa32", "-j", ".text", SAMPLE_LOADER_ELF});
    ASSERT_EQ(dis.status, 0) << dis.output;
    const auto startup = symbols_by_name(scratch, SAMPLE_LOADER_ELF).at("startup");

    const std::regex insn(R"(\s*([0-9a-f]+):\t([0-9a-f]{8}) \t(\S+).*)");
    std::istringstream lines(dis.output);
    unsigned count = 0, ehb = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, insn)) continue;
        ++count;
        const std::uint32_t addr = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
        EXPECT_NE(m[3].str(), ".word") << "not a MIPS32 Release 1 instruction: " << line;
        if (m[3] == "ehb") {
            ++ehb;
            EXPECT_TRUE(addr >= startup.value && addr < startup.value + startup.size)
                << "ehb outside the start-up: " << line;
        }
    }
    EXPECT_GT(count, 1000u) << "the disassembly was read";
    EXPECT_EQ(ehb, 2u);
}

INSTANTIATE_TEST_SUITE_P(PayloadEnds, ImageFile, cases, case_name);
INSTANTIATE_TEST_SUITE_P(PayloadEnds, Placement, cases, case_name);

}  // namespace
}  // namespace imagetest
