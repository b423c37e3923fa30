/*
 * Builds bootable images for the loader tests and supplies what a run of them is compared with. A
 * kernel goes through mkimage, or a ready LZMA stream is wrapped as it is, and both paths end in
 * load_image, which joins the raw bytes to the addresses read from the matching loader ELF. Those
 * addresses then decide which RAM a run may write. File names inside the scratch directory are
 * fixed, so a later build there reuses them.
 */
#include "boot_fixture.h"

#include "boot/image/elf_symbols.h"

#include <stdexcept>

namespace boottest {

namespace {

Link read_link(const std::string& elf) {
    const auto s = image::read_elf_symbols(
        elf, {"payload_start", "payload_end", "zeroed_data_start", "zeroed_data_end", "stack_top",
              "prob_workspace", "stream_cursor", "lzma_props", "kernel_size", "kernel_load_addr"});
    // Link is filled by position, so this order must follow the order of its fields.
    return {s.at("payload_start"),  s.at("payload_end"), s.at("zeroed_data_start"),
            s.at("zeroed_data_end"), s.at("stack_top"),   s.at("prob_workspace"),
            s.at("stream_cursor"),  s.at("lzma_props"),  s.at("kernel_size"),
            s.at("kernel_load_addr")};
}

}  // namespace

Image load_image(const std::string& path, const std::string& elf) {
    const Bytes file = imagetest::read_file(path);
    Image img{path, elf, {}, read_link(elf)};
    // Keeps raw_size() bytes from file offset 0x1000 on. The link addresses must be read first,
    // since the size comes from them.
    img.raw.assign(file.begin() + 0x1000, file.begin() + 0x1000 + img.link.raw_size());
    return img;
}

Image build_kernel(const imagetest::Scratch& scratch, const Bytes& kernel,
                   const std::vector<std::string>& extra) {
    imagetest::write_file(scratch / "kernel.bin", kernel);
    std::vector<std::string> args = extra;
    // load_image reads its symbols from this same loader ELF, which keeps the addresses in step
    // with the image.
    args.insert(args.end(), {"--loader-elf", scratch / "loader.elf", scratch / "kernel.bin",
                             scratch / "image.elf"});
    const image::RunResult r = imagetest::mkimage(scratch, args);
    // Stops here with the tool's own output, before load_image looks for its results.
    if (r.status != 0) throw std::runtime_error("mkimage failed: " + r.output);
    return load_image(scratch / "image.elf", scratch / "loader.elf");
}

Image build_stream(const imagetest::Scratch& scratch, const Bytes& stream) {
    const imagetest::Built b = imagetest::build_from_stream(scratch, stream, {"--no-check"});
    return load_image(b.image, b.loader_elf);
}

Bytes encode(const imagetest::Scratch& scratch, const Bytes& kernel,
             const std::vector<std::string>& args) {
    imagetest::write_file(scratch / "encode.in", kernel);
    return imagetest::lzma_alone_encode(scratch, scratch / "encode.in", args);
}

// LZMA header fields are little-endian, unlike the board's words: 0x00010000 is stored as 00 00 01
// 00.
void put_le32(Bytes& stream, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        stream.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Regions exclude their end address. The workspace takes 4 bytes a cell and its size depends on
// lc_lp, so that must match the stream being decoded.
std::vector<board::Region> allowed(const Link& link, std::uint32_t kernel_size, std::uint32_t lc_lp) {
    return {{KERNEL_LOAD_ADDR, KERNEL_LOAD_ADDR + kernel_size},
            {LOADER_LINK_ADDR, link.zeroed_data_end},
            {link.zeroed_data_end, link.stack_top},
            {link.prob_workspace, link.prob_workspace + 4 * workspace_cells(lc_lp)}};
}

board::BoardConfig config_for(const Image& image, std::uint32_t kernel_size, std::uint32_t lc_lp) {
    board::BoardConfig c;
    c.allowed = allowed(image.link, kernel_size, lc_lp);
    c.symbols = image.loader_elf;
    c.budget = 200'000'000;
    return c;
}

std::uint32_t word(const board::Board& b, std::uint32_t addr) {
    const Bytes w = b.read(addr, 4);
    return imagetest::be32(w, 0);
}

std::uint8_t fill_byte(std::uint32_t addr) {
    const std::uint32_t phys = CPHYSADDR(addr);
    // Picks the byte a big-endian load would see: for physical address 1 the shift is 16, the
    // second byte from the top.
    return static_cast<std::uint8_t>(board::Board::fill_word(phys & ~3u) >> (8 * (3 - (phys & 3))));
}

// The carriage return follows the newline, so "a\n" becomes "a\n\r".
std::string line(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '\n') out += '\r';
    }
    return out;
}

// Set during static initialisation, so the functions below must not be called from another file's
// static initialiser.
const std::string banner_and_notice = line(
    "\n\nBrenvik kernel loader for AR7XXX/AR9XXX\n"
    "Copyright (C) 2026 the Brenvik loader developers\n");

// The address is spelled out in the text and has to change along with KERNEL_LOAD_ADDR.
std::string success_console() {
    return banner_and_notice + line("Decompressing kernel... done!\nStarting kernel at 80060000...\n\n");
}
// Bad properties are reported before decompression is announced, so that line is absent here.
std::string bad_properties_console() {
    return banner_and_notice + line("Incorrect LZMA stream properties!\n\nSystem halted!\n");
}
std::string data_error_console() {
    return banner_and_notice + line("Decompressing kernel... failed, data error!\n\nSystem halted!\n");
}

// A site belongs to the pass its first address falls in, even if it later crosses
// LOADER_LINK_ADDR; startup_pass takes exactly the rest.
std::vector<board::CacheSite> kernel_pass(const board::RunResult& r) {
    std::vector<board::CacheSite> out;
    for (const auto& s : r.cache_sites)
        if (s.first < LOADER_LINK_ADDR) out.push_back(s);
    return out;
}

std::vector<board::CacheSite> startup_pass(const board::RunResult& r) {
    std::vector<board::CacheSite> out;
    for (const auto& s : r.cache_sites)
        if (s.first >= LOADER_LINK_ADDR) out.push_back(s);
    return out;
}

std::size_t syncs(const board::RunResult& r) {
    std::size_t n = 0;
    for (const auto& b : r.barriers) n += b.kind == board::Barrier::sync;
    return n;
}

}  // namespace boottest
