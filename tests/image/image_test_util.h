// Helpers for the image-build tests: scratch directories, files, crafted streams, runs of
// mkimage and of the binutils, and readers of mips-linux-gnu-readelf's tables.
#ifndef TESTS_IMAGE_IMAGE_TEST_UTIL_H
#define TESTS_IMAGE_IMAGE_TEST_UTIL_H

#include "boot/image/run.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace imagetest {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
bool exists(const std::string& path);
std::uint32_t be32(const Bytes& bytes, std::size_t offset);
std::uint16_t be16(const Bytes& bytes, std::size_t offset);
constexpr std::uint64_t align_up(std::uint64_t value, std::uint64_t to) {
    return (value + to - 1) / to * to;
}

// Kernel-like bytes: repetitive text with pseudo-random parts, so that LZMA has matches
// and literals to code; the same seed gives the same bytes.
Bytes kernel_bytes(std::size_t size, std::uint32_t seed = 1);

// A stream with a header of the caller's choosing and `data_size` pseudo-random bytes
// behind it (not decodable, which the link does not care about).
Bytes crafted_stream(std::uint8_t properties, std::uint32_t dictionary, std::uint64_t size,
                     std::size_t data_size);

// A private scratch directory, removed with its contents.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string operator/(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }
    std::vector<std::string> entries() const;  // names in it, sorted

private:
    std::string dir_;
};

// Runs a program to completion in `scratch`, with its output captured.
image::RunResult run(const Scratch& scratch, const std::vector<std::string>& argv);
image::RunResult mkimage(const Scratch& scratch, const std::vector<std::string>& args);
// Runs the LZMA SDK's encoder as mkimage would: `lzma_alone e in out args...`.
Bytes lzma_alone_encode(const Scratch& scratch, const std::string& in,
                        const std::vector<std::string>& args);
Bytes lzma_alone_decode(const Scratch& scratch, const Bytes& stream);
// `objcopy -O binary` of a linked ELF file: the bytes of its loadable sections.
Bytes objcopy_binary(const Scratch& scratch, const std::string& elf);

// mips-linux-gnu-readelf's view of a file; any warning it prints fails the test.
std::string readelf(const Scratch& scratch, const std::vector<std::string>& args);
std::map<std::string, std::string> elf_header(const Scratch& scratch, const std::string& path);

struct Segment {
    std::string type;
    std::uint32_t offset, vaddr, paddr, filesz, memsz;
    std::string flags;
    std::uint32_t align;
};
std::vector<Segment> segments(const Scratch& scratch, const std::string& path);

struct Section {
    unsigned index;
    std::string name, type;
    std::uint32_t addr, offset, size, entsize;
    std::string flags;
    unsigned link, info, align;
};
std::vector<Section> sections(const Scratch& scratch, const std::string& path);
const Section& section(const std::vector<Section>& all, const std::string& name);

struct Symbol {
    unsigned index;
    std::uint32_t value, size;
    std::string type, bind, vis, ndx, name;
};
std::vector<Symbol> symbols(const Scratch& scratch, const std::string& path);
std::map<std::string, Symbol> symbols_by_name(const Scratch& scratch, const std::string& path);

// Offset of payload_start in the raw image as the loader links: the same for every
// payload, learnt once from a probe link.
std::uint32_t payload_offset();

// An image built in `scratch` by mkimage from a crafted stream, with the linked loader kept.
struct Built {
    std::string image, loader_elf;
    Bytes stream;
};
Built build_from_stream(const Scratch& scratch, const Bytes& stream,
                        const std::vector<std::string>& extra = {});

}  // namespace imagetest

#endif
