/*
 * Runs mkimage, lzma_alone and the binutils as child processes in a scratch directory, then turns
 * their files and printed tables into values a test can compare. Every child goes through run();
 * tools that must succeed go through checked(), which throws on a nonzero status, while mkimage()
 * hands the status back so that refusals can be examined. The ELF readers share one path:
 * readelf() fetches the text, lines_of() splits it, and each reader keeps the rows it recognises.
 * Temporary inputs and outputs are removed after use, because tests compare the directory's
 * listing. payload_offset() joins the two halves by building an image and reading its symbols.
 */
#include "image_test_util.h"

#include "boot/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace imagetest {

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
    // Opening this way truncates, so an existing file is replaced rather than added to.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The flush forces buffered bytes out while a failure can still be reported; the stream's
    // destructor would swallow it. A failed open ends here too, since the stream is already in a
    // failed state.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path) {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link still counts as present. An error
    // other than "not found" also gives true, so an unreadable path is not mistaken for an absent
    // one.
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

std::uint32_t be32(const Bytes& b, std::size_t o) {
    // Each byte is widened to unsigned before the shift; a byte of 0x80 or more shifted by 24
    // would not fit a signed int. at() throws when the four bytes run past the end.
    return std::uint32_t{b.at(o)} << 24 | std::uint32_t{b.at(o + 1)} << 16 |
           std::uint32_t{b.at(o + 2)} << 8 | b.at(o + 3);
}

std::uint16_t be16(const Bytes& b, std::size_t o) {
    return static_cast<std::uint16_t>(b.at(o) << 8 | b.at(o + 1));
}

namespace {
std::uint32_t next_random(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;  // Numerical Recipes LCG
    // The low bits of a generator modulo 2^32 repeat after short periods, so the lowest eight are
    // dropped and 24 bits are returned.
    return state >> 8;
}
}  // namespace

Bytes kernel_bytes(std::size_t size, std::uint32_t seed) {
    static const char words[] = "mips kernel start_kernel setup_arch cpu_probe 0x80060000 ";
    Bytes bytes;
    bytes.reserve(size);
    std::uint32_t state = seed;
    while (bytes.size() < size) {
        const std::uint32_t r = next_random(state);
        // About one step in three adds a single pseudo-random byte; the others add eight
        // characters of text, which gives the repeats.
        if (r % 3 == 0) {
            bytes.push_back(static_cast<std::uint8_t>(r >> 4));
        } else {
            // words holds 57 characters and its terminating zero, so from is at most 58 - 9 - 1 =
            // 48 and the run ends at index 55, short of the zero.
            const std::size_t from = r % (sizeof words - 9);
            bytes.insert(bytes.end(), words + from, words + from + 8);
        }
    }
    // The last run of eight can overshoot by up to seven bytes, which are cut off here.
    bytes.resize(size);
    return bytes;
}

Bytes crafted_stream(std::uint8_t properties, std::uint32_t dictionary, std::uint64_t size,
                     std::size_t data_size) {
    // Builds the 13-byte header: one properties byte, then four dictionary and eight size bytes,
    // least significant first. A size of 4096 is written as 00 10 followed by six zeros.
    Bytes s = {properties};
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<std::uint8_t>(dictionary >> (8 * i)));
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    // The fixed seed makes equal arguments give equal streams.
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < data_size; ++i) s.push_back(static_cast<std::uint8_t>(next_random(state)));
    return s;
}

Scratch::Scratch() {
    std::string name = (fs::temp_directory_path() / "image-test-XXXXXX").string();
    // mkdtemp replaces the six X's in the string's own buffer, so name holds the real path only
    // after this call.
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = name;
}

Scratch::~Scratch() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(dir_, ignored);
}

std::vector<std::string> Scratch::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets two listings be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

image::RunResult run(const Scratch& scratch, const std::vector<std::string>& argv) {
    // The log lives outside the scratch directory, so that tests see only what the
    // program under test left there.
    const std::string log = scratch.dir() + ".log";
    image::RunResult result = image::run_process(argv, scratch.dir(), log);
    fs::remove(log);
    return result;
}

image::RunResult mkimage(const Scratch& scratch, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {MKIMAGE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(scratch, argv);
}

namespace {
std::string checked(const Scratch& scratch, const std::vector<std::string>& argv) {
    const image::RunResult r = run(scratch, argv);
    // The tool's output goes into the exception, since the log file is already gone by now.
    if (r.status != 0) throw std::runtime_error(argv[0] + " failed: " + r.output);
    return r.output;
}
}  // namespace

Bytes lzma_alone_encode(const Scratch& scratch, const std::string& in,
                        const std::vector<std::string>& args) {
    const std::string out = scratch / "reference.lzma";
    std::vector<std::string> argv = {LZMA_ALONE, "e", in, out};
    argv.insert(argv.end(), args.begin(), args.end());
    checked(scratch, argv);
    Bytes stream = read_file(out);
    // Removed so that a later listing shows no trace of the reference run.
    fs::remove(out);
    return stream;
}

Bytes lzma_alone_decode(const Scratch& scratch, const Bytes& stream) {
    const std::string in = scratch / "decode-in.lzma", out = scratch / "decode-out.bin";
    write_file(in, stream);
    checked(scratch, {LZMA_ALONE, "d", in, out});
    Bytes bytes = read_file(out);
    fs::remove(in);
    fs::remove(out);
    return bytes;
}

Bytes objcopy_binary(const Scratch& scratch, const std::string& elf) {
    const std::string out = scratch / "objcopy.bin";
    checked(scratch, {CROSS_OBJCOPY, "-O", "binary", elf, out});
    Bytes bytes = read_file(out);
    fs::remove(out);
    return bytes;
}

std::string readelf(const Scratch& scratch, const std::vector<std::string>& args) {
    // -W keeps each table row on one line, which the line-based readers below depend on.
    std::vector<std::string> argv = {CROSS_READELF, "-W"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string text = checked(scratch, argv);
    // These checks are not fatal: the test is marked as failed, but the text is still returned and
    // parsed.
    EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    return text;
}

namespace {
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    return std::vector<std::string>(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    // Without this return an all-blank string would reach substr with npos as its start, which
    // throws.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Base 16 accepts digits with or without a 0x prefix, so the same function serves the program
// header table and the section and symbol tables. Text that does not start with a number throws.
std::uint32_t hex(const std::string& s) { return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16)); }
}  // namespace

std::map<std::string, std::string> elf_header(const Scratch& scratch, const std::string& path) {
    std::map<std::string, std::string> fields;
    for (const auto& line : lines_of(readelf(scratch, {"-h", path}))) {
        // Only the first colon splits the line, so a value may contain colons itself.
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        fields[trim(line.substr(0, colon))] = trim(line.substr(colon + 1));
    }
    return fields;
}

std::vector<Segment> segments(const Scratch& scratch, const std::string& path) {
    std::vector<Segment> all;
    bool in_table = false;
    for (const auto& line : lines_of(readelf(scratch, {"-l", path}))) {
        if (line.rfind("Program Headers:", 0) == 0) { in_table = true; continue; }
        const auto w = words_of(line);
        // The first blank line after the heading ends the table, which keeps the
        // section-to-segment mapping below it from being read as rows.
        if (!in_table || w.empty()) { in_table = in_table && !w.empty(); continue; }
        if (w[0] == "Type") continue;
        if (w.size() < 8) continue;
        std::string flags;
        // Flags such as "R E" split into two words. Everything from word 6 up to the last word is
        // therefore joined again, and the alignment is taken from the back: a nine-word row has
        // its flags in words 6 and 7.
        for (std::size_t i = 6; i + 1 < w.size(); ++i) flags += (flags.empty() ? "" : " ") + w[i];
        all.push_back(Segment{w[0], hex(w[1]), hex(w[2]), hex(w[3]), hex(w[4]), hex(w[5]), flags,
                              hex(w.back())});
    }
    return all;
}

std::vector<Section> sections(const Scratch& scratch, const std::string& path) {
    // readelf -SW prints each ELF32 section as fixed-width columns; name and flags may be blank.
    static const std::regex row(
        R"(^\s*\[\s*(\d+)\] (.{17}) (\S+)\s+([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+) (.{3}) +(\d+) +(\d+) +(\d+)\s*$)");
    std::vector<Section> all;
    for (const auto& line : lines_of(readelf(scratch, {"-S", path}))) {
        std::smatch m;
        // Headings and the flag key do not match the pattern and are passed over. Fixed widths for
        // name and flags keep the later groups in place when those columns are blank.
        if (!std::regex_match(line, m, row)) continue;
        all.push_back(Section{static_cast<unsigned>(std::stoul(m[1])), trim(m[2]), m[3], hex(m[4]),
                              hex(m[5]), hex(m[6]), hex(m[7]), trim(m[8]),
                              static_cast<unsigned>(std::stoul(m[9])),
                              static_cast<unsigned>(std::stoul(m[10])),
                              static_cast<unsigned>(std::stoul(m[11]))});
    }
    return all;
}

// The result refers into the caller's vector, which must outlive it. The first section of that
// name wins.
const Section& section(const std::vector<Section>& all, const std::string& name) {
    for (const auto& s : all)
        if (s.name == name) return s;
    throw std::runtime_error("no section " + name);
}

std::vector<Symbol> symbols(const Scratch& scratch, const std::string& path) {
    std::vector<Symbol> all;
    bool in_symtab = false;
    for (const auto& line : lines_of(readelf(scratch, {"-s", path}))) {
        // Each table's heading switches reading on or off, so rows of a dynamic symbol table are
        // not mixed in.
        if (line.rfind("Symbol table '", 0) == 0) in_symtab = line.find("'.symtab'") != std::string::npos;
        const auto w = words_of(line);
        if (!in_symtab || w.size() < 7 || w[0].back() != ':' || w[0] == "Num:") continue;
        // Size is parsed with base 0 because readelf prints large sizes in hexadecimal with a 0x
        // prefix and small ones in decimal. A row of only seven words has no name.
        all.push_back(Symbol{static_cast<unsigned>(std::stoul(w[0])), hex(w[1]),
                             static_cast<std::uint32_t>(std::stoul(w[2], nullptr, 0)), w[3], w[4], w[5], w[6],
                             w.size() > 7 ? w[7] : ""});
    }
    return all;
}

std::map<std::string, Symbol> symbols_by_name(const Scratch& scratch, const std::string& path) {
    std::map<std::string, Symbol> named;
    for (auto& s : symbols(scratch, path))
        if (!s.name.empty()) named.emplace(s.name, s);
    return named;
}

Built build_from_stream(const Scratch& scratch, const Bytes& stream,
                        const std::vector<std::string>& extra) {
    Built b{scratch / "image.elf", scratch / "loader.elf", stream};
    const std::string path = scratch / "stream.lzma";
    write_file(path, stream);
    std::vector<std::string> args = extra;
    // Extra options go in front, so the output path stays the last argument.
    args.insert(args.end(), {"--loader-elf", b.loader_elf, "--stream", path, b.image});
    const image::RunResult r = mkimage(scratch, args);
    if (r.status != 0) throw std::runtime_error("mkimage failed: " + r.output);
    return b;
}

std::uint32_t payload_offset() {
    // The link runs on the first call only, and the scratch directory is gone once the lambda
    // returns. Subtracting the link address turns the symbol's address into an offset from the
    // start of the raw image.
    static const std::uint32_t offset = [] {
        const Scratch scratch;
        const Built b = build_from_stream(scratch, crafted_stream(0x6D, 0x00800000, 4096, 64));
        return symbols_by_name(scratch, b.loader_elf).at("payload_start").value - LOADER_LINK_ADDR;
    }();
    return offset;
}

}  // namespace imagetest
