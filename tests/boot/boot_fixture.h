// Shared ground of the boot tests: images built by mkimage from small kernels or crafted
// streams, the addresses their link fixed, and boots of them on the emulated board with
// the regions the loader may write.
#ifndef TESTS_BOOT_BOOT_FIXTURE_H
#define TESTS_BOOT_BOOT_FIXTURE_H

#include "board/board.h"
#include "boot/image/memory_map.h"
#include "boot/layout.h"
#include "image_test_util.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace boottest {

using imagetest::Bytes;

// The link's addresses in one image, read from the linked loader.
struct Link {
    std::uint32_t payload_start, payload_end, zeroed_data_start, zeroed_data_end, stack_top,
        prob_workspace, stream_cursor, lzma_props, kernel_size, kernel_load_addr;
    std::uint32_t raw_size() const { return payload_end - LOADER_LINK_ADDR; }
    std::uint32_t payload_size() const { return payload_end - payload_start; }
};

struct Image {
    std::string path, loader_elf;
    Bytes raw;  // the raw image, as the image file holds it from offset 0x1000
    Link link;
};

// Builds from a raw kernel with mkimage's defaults (and any extra options).
Image build_kernel(const imagetest::Scratch& scratch, const Bytes& kernel,
                   const std::vector<std::string>& extra = {});
// Links a ready stream, the header checks off.
Image build_stream(const imagetest::Scratch& scratch, const Bytes& stream);

// An image built elsewhere, with its linked loader.
Image load_image(const std::string& path, const std::string& loader_elf);

// Encodes with lzma_alone (`e in out args...`).
Bytes encode(const imagetest::Scratch& scratch, const Bytes& kernel,
             const std::vector<std::string>& args = {"-lc1", "-lp2", "-pb2", "-d23"});
void put_le32(Bytes& stream, std::size_t offset, std::uint32_t value);

// Cells of the probability table for lc + lp, as the image build counts them.
constexpr std::uint32_t workspace_cells(std::uint32_t lc_lp) {
    return image::prob_workspace_cells(lc_lp);
}

// What the loader may write on a boot: the kernel area, the running image and gap, the
// zeroed words, the stack and the table for lc + lp.
std::vector<board::Region> allowed(const Link& link, std::uint32_t kernel_size, std::uint32_t lc_lp);

// A board set for the image: allowed regions, and the symbols for per-routine counts.
board::BoardConfig config_for(const Image& image, std::uint32_t kernel_size, std::uint32_t lc_lp = 3);

std::uint32_t word(const board::Board& b, std::uint32_t addr);
// The byte the board fills RAM with before a boot, at a KSEG0/KSEG1 address.
std::uint8_t fill_byte(std::uint32_t addr);

// The console, as the UART carries it.
std::string line(const std::string& text);  // each LF followed by CR
extern const std::string banner_and_notice;
std::string success_console();
std::string bad_properties_console();
std::string data_error_console();

// The cache sites of the kernel pass (their first address in the kernel area) and of the
// start-up's pass (at the link address).
std::vector<board::CacheSite> kernel_pass(const board::RunResult& r);
std::vector<board::CacheSite> startup_pass(const board::RunResult& r);
std::size_t syncs(const board::RunResult& r);

}  // namespace boottest

#endif
