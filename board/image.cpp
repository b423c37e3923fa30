// ELF32 big-endian reader for the boot monitor, and the symbol readers.
#include "board/image.h"

#include "board/board.h"

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>

namespace board {

namespace {

// Program and section header tables are walked with these entry sizes, which is why a file
// declaring another size for either is refused instead of being read at wrong offsets.
constexpr std::uint32_t ehdr_size = 52;
constexpr std::uint32_t phdr_size = 32;
constexpr std::uint32_t shdr_size = 40;
constexpr std::uint32_t sym_size = 16;
constexpr std::uint32_t pt_load = 1;
constexpr std::uint32_t sht_symtab = 2;
constexpr std::uint16_t em_mips = 8;
constexpr std::uint16_t et_exec = 2;
constexpr unsigned stt_notype = 0, stt_func = 2;
constexpr unsigned stb_local = 0;
constexpr std::uint16_t shn_undef = 0, shn_abs = 0xFFF1;

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// Big-endian fields, bounds-checked against the file.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& f) : f_(f) {}
    // The sum is 64-bit, so two 32-bit header fields cannot wrap: offset 0xFFFFFFF0 with length
    // 0x20 gives 0x100000010 and fails, where 32-bit arithmetic would give 0x10 and pass.
    bool has(std::uint64_t off, std::uint64_t len) const { return off + len <= f_.size(); }
    std::uint32_t u32(std::uint64_t off) const {
        need(off, 4);
        // Each byte is widened before its shift because a plain byte promotes to signed int, and
        // 0x81 shifted by 24 would reach the sign bit. Bytes 81 80 01 20 give 0x81800120.
        return std::uint32_t(f_[off]) << 24 | std::uint32_t(f_[off + 1]) << 16 |
               std::uint32_t(f_[off + 2]) << 8 | f_[off + 3];
    }
    std::uint16_t u16(std::uint64_t off) const {
        need(off, 2);
        return static_cast<std::uint16_t>(f_[off] << 8 | f_[off + 1]);
    }
    std::uint8_t u8(std::uint64_t off) const {
        need(off, 1);
        return f_[off];
    }
    // Also called directly to check a whole table once, before code that indexes the file without
    // going through the reader.
    void need(std::uint64_t off, std::uint64_t len) const {
        if (!has(off, len))
            throw Error("ELF file is truncated: needs " + std::to_string(off + len) + " bytes, has " +
                        std::to_string(f_.size()));
    }

private:
    // A reference, not a copy: the file's bytes must outlive the reader.
    const std::vector<std::uint8_t>& f_;
};

// The order matters. The magic comes first so that a short text file is reported as not ELF rather
// than as truncated; the size check then covers the direct reads of bytes 4 and 5. Byte order is
// settled before the machine field, since the reader decodes big-endian only and a little-endian 8
// would read as 0x0800.
void check_ident(const std::vector<std::uint8_t>& f) {
    if (f.size() < 4 || f[0] != 0x7F || f[1] != 'E' || f[2] != 'L' || f[3] != 'F')
        throw Error("not an ELF file (no \\x7fELF magic)");
    if (f.size() < ehdr_size)
        throw Error("ELF file is truncated: " + std::to_string(f.size()) + " bytes, the header alone needs 52");
    if (f[4] != 1)
        throw Error("not a 32-bit ELF file (class " + std::to_string(f[4]) + ")");
    if (f[5] != 2)
        throw Error("not a big-endian ELF file (data encoding " + std::to_string(f[5]) + ")");
    Reader r(f);
    if (r.u16(18) != em_mips)
        throw Error("not a MIPS ELF file (machine " + std::to_string(r.u16(18)) + ")");
}

}  // namespace

// Entry and segment addresses are returned exactly as the file states them. On success there is at
// least one segment, none is empty, and they keep program header order.
ElfImage parse_elf_image(const std::vector<std::uint8_t>& f) {
    check_ident(f);
    Reader r(f);
    if (r.u16(16) != et_exec)
        throw Error("not an executable ELF file (type " + std::to_string(r.u16(16)) + ")");
    ElfImage img;
    img.entry = r.u32(24);
    const std::uint32_t phoff = r.u32(28);
    const std::uint16_t phentsize = r.u16(42);
    const std::uint16_t phnum = r.u16(44);
    if (phnum == 0)
        throw Error("ELF file has no program headers");
    if (phentsize != phdr_size)
        throw Error("ELF program header size is " + std::to_string(phentsize) + ", not 32");
    // One check covers the whole table, here with a 64-bit product: three headers need 96 bytes
    // from phoff.
    if (!r.has(phoff, std::uint64_t(phnum) * phdr_size))
        throw Error("ELF program headers lie beyond the end of the file");
    for (unsigned i = 0; i < phnum; ++i) {
        const std::uint64_t ph = phoff + std::uint64_t(i) * phdr_size;
        if (r.u32(ph) != pt_load)
            continue;
        const std::uint32_t offset = r.u32(ph + 4);
        const std::uint32_t paddr = r.u32(ph + 12);
        const std::uint32_t filesz = r.u32(ph + 16);
        const std::uint32_t memsz = r.u32(ph + 20);
        const std::string which = "loadable segment " + std::to_string(i);
        // Only the bytes present in the file are kept. With p_filesz 0x100 and p_memsz 0x180 the
        // segment holds 0x100 bytes, and the other 0x80 leave no trace in the result.
        if (memsz < filesz)
            throw Error(which + " has p_memsz " + std::to_string(memsz) + " below p_filesz " +
                        std::to_string(filesz));
        if (!r.has(offset, filesz))
            throw Error(which + " (offset " + hex(offset) + ", " + std::to_string(filesz) +
                        " bytes) runs past the end of the file (" + std::to_string(f.size()) + " bytes)");
        // Skipped only after the checks above, so a segment without file bytes is still refused
        // when its offset lies past the end of the file.
        if (filesz == 0)
            continue;
        Segment s;
        s.addr = paddr;
        s.bytes.assign(f.begin() + offset, f.begin() + offset + filesz);
        img.segments.push_back(std::move(s));
    }
    if (img.segments.empty())
        throw Error("ELF file has no loadable segment with bytes in the file");
    return img;
}

namespace {

std::vector<Symbol> elf_symbols(const std::vector<std::uint8_t>& f) {
    check_ident(f);
    Reader r(f);
    const std::uint32_t shoff = r.u32(32);
    const std::uint16_t shentsize = r.u16(46);
    const std::uint16_t shnum = r.u16(48);
    if (shoff == 0 || shnum == 0)
        throw Error("ELF file has no section headers, so no symbol table");
    if (shentsize != shdr_size)
        throw Error("ELF section header size is " + std::to_string(shentsize) + ", not 40");
    // Kept apart so that typed functions can be placed ahead of untyped labels, whatever their
    // order in the symbol table.
    std::vector<Symbol> funcs, others;
    bool found = false;
    for (unsigned i = 0; i < shnum; ++i) {
        const std::uint64_t sh = shoff + std::uint64_t(i) * shdr_size;
        if (r.u32(sh + 4) != sht_symtab)
            continue;
        found = true;
        const std::uint32_t off = r.u32(sh + 16), size = r.u32(sh + 20), link = r.u32(sh + 24);
        // The link field is the section index of the table holding this symbol table's names, so
        // it must be below the section count before its header is located.
        if (link >= shnum)
            throw Error("ELF symbol table names a string table that does not exist");
        const std::uint64_t strsh = shoff + std::uint64_t(link) * shdr_size;
        const std::uint32_t stroff = r.u32(strsh + 16), strsize = r.u32(strsh + 20);
        r.need(off, size);
        r.need(stroff, strsize);
        // A trailing piece shorter than one entry is ignored: size 40 yields entries at 0 and 16,
        // and stops at 32 because 48 exceeds 40.
        for (std::uint32_t s = 0; s + sym_size <= size; s += sym_size) {
            const std::uint32_t name = r.u32(off + s), value = r.u32(off + s + 4), ssize = r.u32(off + s + 8);
            const unsigned info = r.u8(off + s + 12);
            const std::uint16_t shndx = r.u16(off + s + 14);
            // The type is the low four bits and the binding the high four: 0x12 is a function (2)
            // with global binding (1).
            const unsigned type = info & 15, bind = info >> 4;
            // Undefined and absolute symbols do not mark a place in one of this file's sections,
            // so they cannot name a routine here.
            if (shndx == shn_undef || shndx == shn_abs || name >= strsize)
                continue;
            std::string n;
            // Ends at the terminating zero or at the end of the string table, so an unterminated
            // last name does not run on into other file data.
            for (std::uint32_t k = stroff + name; k < stroff + strsize && f[k]; ++k)
                n.push_back(static_cast<char>(f[k]));
            if (n.empty() || n[0] == '$' || n.rfind(".L", 0) == 0)
                continue;
            // Functions, and global labels (assembly entry points declared without a type);
            // local labels inside a routine would only split it.
            if (type == stt_func)
                funcs.push_back({value, ssize, n});
            else if (type == stt_notype && bind != stb_local)
                others.push_back({value, 0, n});
        }
    }
    if (!found)
        throw Error("ELF file has no symbol table");
    // The order decides which name survives: if a function and a label share 0x81800120,
    // parse_symbols keeps whichever comes first, the function.
    funcs.insert(funcs.end(), others.begin(), others.end());
    return funcs;
}

// Lines matching neither pattern are skipped, so headings and section lines of a map do no harm. A
// line cannot match both: the map form needs leading white space, the nm form starts with a digit.
// Sizes are stored as 0, as neither pattern captures one.
std::vector<Symbol> text_symbols(const std::string& text) {
    // GNU ld map: "                0x81800120                boot_kernel"
    static const std::regex map_line(R"(^\s+0x([0-9a-fA-F]+)\s+([A-Za-z_.$][\w.$]*)\s*$)");
    // nm: "81800120 T boot_kernel"
    static const std::regex nm_line(R"(^([0-9a-fA-F]{8,16})\s+([TtWw])\s+([A-Za-z_.$][\w.$]*)\s*$)");
    std::vector<Symbol> out;
    std::istringstream in(text);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The cast keeps the low 32 bits, so a sign-extended 64-bit address such as
        // ffffffff81800120 becomes 0x81800120.
        if (std::regex_match(line, m, map_line))
            out.push_back({static_cast<std::uint32_t>(std::stoull(m[1], nullptr, 16)), 0, m[2]});
        else if (std::regex_match(line, m, nm_line))
            out.push_back({static_cast<std::uint32_t>(std::stoull(m[1], nullptr, 16)), 0, m[3]});
    }
    if (out.empty())
        throw Error("symbols file is neither an ELF file, a GNU ld map nor nm output");
    return out;
}

// The loader's C++ routines carry mangled names; reports show them as written in the source.
std::string demangled(const std::string& name) {
    if (name.rfind("_Z", 0) != 0)
        return name;
    int status = 0;
    // The demangler returns a malloc'd buffer, hence free as the deleter. If it fails, the mangled
    // name is kept.
    const std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                   std::free);
    return status == 0 && d ? std::string(d.get()) : name;
}

}  // namespace

// The magic alone picks the reader; everything else is tried as text. The result is in ascending
// address order with no address twice.
std::vector<Symbol> parse_symbols(const std::vector<std::uint8_t>& file) {
    std::vector<Symbol> syms;
    if (file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F')
        syms = elf_symbols(file);
    else
        syms = text_symbols(std::string(file.begin(), file.end()));
    // Stability keeps symbols of equal address in the order the reader gave them, and sorting
    // makes them adjacent, which std::unique needs to find them.
    std::stable_sort(syms.begin(), syms.end(),
                     [](const Symbol& a, const Symbol& b) { return a.addr < b.addr; });
    // One name per address: the first, which for an ELF is the typed function.
    syms.erase(std::unique(syms.begin(), syms.end(),
                           [](const Symbol& a, const Symbol& b) { return a.addr == b.addr; }),
               syms.end());
    for (Symbol& s : syms)
        s.name = demangled(s.name);
    return syms;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    // The deleter runs only for a non-null pointer, so a failed open does not reach fclose.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f)
        throw Error("cannot open " + path + ": " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    // A read of 0 bytes means either end of file or failure; this tells them apart, so a partial
    // file is never returned. An empty file gives an empty vector.
    if (std::ferror(f.get()))
        throw Error("cannot read " + path + ": " + std::strerror(errno));
    return bytes;
}

}  // namespace board
