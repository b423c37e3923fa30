// Only the headers, the symbol table and its string table are read: a few kilobytes,
// however large the payload inside the file.
#include "boot/image/elf_symbols.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace image {
namespace {

// Looks up named symbol values by walking an ELF file from its header to the section headers, then
// to the first symbol table and the string table it links to. read_elf_symbols drives the walk,
// while File fetches each piece by absolute offset and turns a failure into an exception that
// begins with the path. be32 and be16 assemble the fields byte by byte, so the host's own byte
// order plays no part.
constexpr std::uint32_t sht_symtab = 2;
constexpr std::size_t ehdr_size = 52;
constexpr std::size_t shdr_size = 40;
constexpr std::size_t sym_size = 16;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

class File {
public:
    explicit File(const std::string& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY)) {
        // A throw from the constructor leaves the destructor unrun, so close is not called on the
        // negative descriptor.
        if (fd_ < 0) fail(std::strerror(errno));
    }
    ~File() { ::close(fd_); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t size) const {
        std::vector<std::uint8_t> bytes(size);
        std::size_t done = 0;
        // pread may deliver fewer bytes than asked, so the loop goes on from offset + done. A
        // return of 0 means the file ended early and is reported as "cut short"; a size of 0 reads
        // nothing.
        while (done < size) {
            const ssize_t n = ::pread(fd_, bytes.data() + done, size - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail(n < 0 ? std::strerror(errno) : "cut short");
            done += static_cast<std::size_t>(n);
        }
        return bytes;
    }

    [[noreturn]] void fail(const std::string& why) const {
        throw std::runtime_error(path_ + ": " + why);
    }

private:
    std::string path_;
    int fd_;
};

}  // namespace

std::map<std::string, std::uint32_t> read_elf_symbols(const std::string& path,
                                                      const std::vector<std::string>& names) {
    const File file(path);
    const auto ehdr = file.read(0, ehdr_size);
    // EI_CLASS 1: 32-bit; EI_DATA 2: big-endian.
    if (std::memcmp(ehdr.data(), "\x7F" "ELF", 4) != 0 || ehdr[4] != 1 || ehdr[5] != 2)
        file.fail("not an ELF32 big-endian file");
    const std::uint32_t shoff = be32(&ehdr[32]);
    const std::uint16_t shentsize = be16(&ehdr[46]);
    const std::uint16_t shnum = be16(&ehdr[48]);
    if (shentsize != shdr_size) file.fail("unexpected section header size");
    const auto shdrs = file.read(shoff, std::size_t{shnum} * shdr_size);

    for (std::size_t i = 0; i < shnum; ++i) {
        const std::uint8_t* sh = &shdrs[i * shdr_size];
        if (be32(sh + 4) != sht_symtab) continue;
        const std::uint32_t link = be32(sh + 24);
        // This bound keeps strsh inside shdrs, which holds exactly shnum headers.
        if (link >= shnum) file.fail("symbol table links to no string table");
        const std::uint8_t* strsh = &shdrs[link * shdr_size];
        const auto symbols = file.read(be32(sh + 16), be32(sh + 20));
        auto strings = file.read(be32(strsh + 16), be32(strsh + 20));
        strings.push_back(0);  // a string table cut short still ends in a NUL

        std::map<std::string, std::uint32_t> found;
        // A trailing partial entry is ignored: with 40 bytes, entries at 0 and 16 are read, and 32
        // + 16 exceeds 40.
        for (std::size_t s = 0; s + sym_size <= symbols.size(); s += sym_size) {
            const std::uint32_t name = be32(&symbols[s]);
            if (name >= strings.size()) continue;
            const std::string text(reinterpret_cast<const char*>(&strings[name]));
            // emplace keeps the first value when a name occurs more than once.
            for (const auto& wanted : names)
                if (text == wanted) found.emplace(text, be32(&symbols[s + 4]));
        }
        for (const auto& wanted : names)
            if (found.count(wanted) == 0) file.fail("no symbol " + wanted);
        // Later symbol tables are not searched, even when a name is missing from this one.
        return found;
    }
    file.fail("no symbol table");
}

}  // namespace image
