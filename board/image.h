// Reading what the boot monitor is handed: ELF32 big-endian MIPS images, and the loader's
// symbols (from its unwrapped ELF, a GNU ld map, or nm output) for per-routine counts.
#ifndef BOARD_IMAGE_H
#define BOARD_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace board {

struct Segment {
    std::uint32_t addr = 0;  // p_paddr
    std::vector<std::uint8_t> bytes;  // its p_filesz bytes
};

struct ElfImage {
    std::uint32_t entry = 0;
    std::vector<Segment> segments;  // the loadable ones with file bytes, in file order
};

// Throws Error naming what is wrong with the file.
ElfImage parse_elf_image(const std::vector<std::uint8_t>& file);

struct Symbol {
    std::uint32_t addr = 0;
    std::uint32_t size = 0;  // 0: up to the next symbol
    std::string name;
};

// Code symbols sorted by address. Throws Error when the text is none of the known forms.
std::vector<Symbol> parse_symbols(const std::vector<std::uint8_t>& file);

std::vector<std::uint8_t> read_file(const std::string& path);

}  // namespace board

#endif
