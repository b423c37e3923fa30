// mkimage end to end: what it refuses, what it links, and what it writes.
#include "image_test_util.h"

#include "boot/image/elf_symbols.h"
#include "boot/image/stream_header.h"
#include "boot/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

namespace imagetest {
namespace {

// LZMA packs the three settings as (pb * 5 + lp) * 9 + lc, here (2 * 5 + 2) * 9 + 1 = 109 = 0x6D.
constexpr std::uint8_t props_delivered = 0x6D;  // lc 1, lp 2, pb 2
constexpr std::uint32_t dict_8mib = 0x00800000;
constexpr std::uint64_t kmax = KERNEL_SIZE_MAX;
// File offset at which raw_image() starts reading, so the tests expect the segment's bytes there.
constexpr std::uint32_t raw_offset = 0x1000;
// The same settings in lzma_alone's spelling, where the dictionary is given as an exponent: 2^23
// is 8 MiB.
const std::vector<std::string> delivered_options = {"-lc1", "-lp2", "-pb2", "-d23"};

Bytes raw_image(const Bytes& file) {
    // An ELF32 header is 52 bytes long and p_filesz lies 16 bytes into a program header, so this
    // reads offset 68. It holds for a big-endian file whose program header follows the ELF header
    // directly.
    const std::uint32_t size = be32(file, 52 + 16);  // p_filesz of the one program header
    return Bytes(file.begin() + raw_offset, file.begin() + raw_offset + size);
}

// Counts back from the end of the raw image, so no payload offset is needed. stream_size must not
// exceed the raw image's size.
Bytes payload_of(const Bytes& file, std::size_t stream_size) {
    const Bytes raw = raw_image(file);
    return Bytes(raw.end() - static_cast<long>(stream_size), raw.end());
}

Bytes with_byte(Bytes b, std::size_t at, std::uint8_t value) {
    b.at(at) = value;
    return b;
}

Bytes with_size(Bytes b, std::uint64_t size) {
    // The size field fills header bytes 5 to 12, least significant first: 6000 is 0x1770 and is
    // written as 70 17 and six zeros.
    for (unsigned i = 0; i < 8; ++i) b.at(5 + i) = static_cast<std::uint8_t>(size >> (8 * i));
    return b;
}

// ---- Refusals: a message that names the limit, exit status 1, nothing written. ----

struct Refusal {
    // Becomes part of the GoogleTest test name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    const char* name;
    // Prepares the inputs in the scratch directory; returns mkimage's arguments before OUTPUT.
    std::function<std::vector<std::string>(const Scratch&)> inputs;
    // Both texts must occur somewhere in mkimage's output, in either order.
    const char* says;
    const char* also;
};
// GoogleTest prints a failing parameter through this operator instead of dumping the object's
// bytes.
std::ostream& operator<<(std::ostream& os, const Refusal& r) { return os << r.name; }

// Returns a function rather than a file, because the table of rows is built before any test has a
// scratch directory.
std::function<std::vector<std::string>(const Scratch&)> kernel_of(std::uint64_t size) {
    return [size](const Scratch& s) {
        // resize_file needs an existing file, so an empty one is created first.
        write_file(s / "kernel.bin", {});
        fs::resize_file(s / "kernel.bin", size);  // sparse: no need to write the bytes
        return std::vector<std::string>{s / "kernel.bin"};
    };
}

std::function<std::vector<std::string>(const Scratch&)> stream_of(Bytes stream) {
    // The stream is captured by value, since the lambda runs long after stream_of() has returned.
    return [stream](const Scratch& s) {
        write_file(s / "stream.lzma", stream);
        return std::vector<std::string>{"--stream", s / "stream.lzma"};
    };
}

// A small kernel at `name` in the scratch directory, given with `options`.
std::function<std::vector<std::string>(const Scratch&)> kernel_at(
    const char* name, std::vector<std::string> options = {}) {
    return [name, options](const Scratch& s) {
        write_file(s / name, kernel_bytes(3000));
        std::vector<std::string> args = options;
        args.push_back(s / name);
        return args;
    };
}

// The kernel.bin of kernel_at(), reached from `output` in the scratch directory by `link`.
std::function<std::vector<std::string>(const Scratch&)> output_linked_to_kernel(
    void (*link)(const fs::path&, const fs::path&)) {
    return [link](const Scratch& s) {
        const auto args = kernel_at("kernel.bin")(s);
        link(s / "kernel.bin", s / "out.img");
        return args;
    };
}

// Every file in the directory with its bytes.
std::map<std::string, Bytes> contents(const Scratch& s) {
    std::map<std::string, Bytes> files;
    for (const auto& name : s.entries())
        if (fs::is_regular_file(s / name)) files[name] = read_file(s / name);
    return files;
}

class Refuses : public testing::TestWithParam<Refusal> {};

TEST_P(Refuses, NamingTheLimitAndWritingNothing) {
    const Scratch s;
    // The row's arguments come after these, so that a row may give its own --map.
    std::vector<std::string> args = {"--loader-elf", s / "loader.elf", "--map", s / "loader.map"};
    const auto inputs = GetParam().inputs(s);
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.push_back(s / "out.img");
    const auto before = s.entries();
    const auto files_before = contents(s);

    const image::RunResult r = mkimage(s, args);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(GetParam().says), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(GetParam().also), std::string::npos) << r.output;
    EXPECT_EQ(s.entries(), before) << "no output, no work directory left behind";
    EXPECT_TRUE(contents(s) == files_before) << "no input and no earlier output changed";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Refuses,
    testing::Values(
        //      name                  inputs                                                   says            also
        Refusal{"kernel_missing", [](const Scratch& s) { return std::vector<std::string>{s / "none.bin"}; },
                "is missing", "none.bin"},
        Refusal{"kernel_is_a_directory", [](const Scratch& s) { return std::vector<std::string>{s.dir()}; },
                "is not a file", "kernel"},
        Refusal{"kernel_empty", kernel_of(0), "is empty", "0x17A0000"},
        Refusal{"kernel_above_limit", kernel_of(kmax + 1), "24772609 bytes", "0x17A0000"},
        Refusal{"stream_missing", [](const Scratch& s) { return std::vector<std::string>{"--stream", s / "none"}; },
                "is missing", "stream"},
        Refusal{"props_225", stream_of(crafted_stream(225, dict_8mib, 4096, 100)), "properties byte 225", "below 225"},
        Refusal{"props_255", stream_of(crafted_stream(255, dict_8mib, 4096, 100)), "properties byte 255", "below 225"},
        Refusal{"size_0", stream_of(crafted_stream(props_delivered, dict_8mib, 0, 100)), "size of 0", "0x17A0000"},
        Refusal{"size_above_limit", stream_of(crafted_stream(props_delivered, dict_8mib, kmax + 1, 100)),
                "24772609 bytes", "0x17A0000"},
        Refusal{"size_high_half_set", stream_of(crafted_stream(props_delivered, dict_8mib, 0x100001000ull, 100)),
                "high half", "0x17A0000"},
        Refusal{"size_unknown", stream_of(crafted_stream(props_delivered, dict_8mib, ~0ull, 100)),
                "unknown-size", "0x17A0000"},
        Refusal{"only_the_13_header_bytes", stream_of(crafted_stream(props_delivered, dict_8mib, 4096, 0)),
                "no data after its 13 header bytes", "LZMA"},
        Refusal{"cut_inside_the_header", stream_of(Bytes{props_delivered, 0, 0, 0x80, 0}),
                "13-byte header", "5 bytes"},
        // The workspace for lc + lp must end within the board's RAM, 32 MiB unless --ram says.
        Refusal{"lc8_lp4_beyond_32_mib", kernel_at("kernel.bin", {"--lc", "8", "--lp", "4", "--pb", "4"}),
                "bytes of RAM from physical 0", "has 32 MiB"},
        Refusal{"lc8_lp4_stream_beyond_32_mib", stream_of(crafted_stream(224, dict_8mib, 4096, 100)),
                "lc 8 and lp 4 is 12590296 bytes", "MiB, rounded up"},
        Refusal{"delivered_properties_beyond_24_mib", kernel_at("kernel.bin", {"--ram", "24"}),
                "lc 1 and lp 2 is 31960 bytes", "has 24 MiB"},
        // The link's output handed over instead of the raw binary.
        Refusal{"kernel_is_an_elf_file", [](const Scratch& s) {
                    Bytes elf = kernel_bytes(3000);
                    std::copy_n("\x7f" "ELF", 4, elf.begin());
                    write_file(s / "vmlinux", elf);
                    return std::vector<std::string>{s / "vmlinux"};
                }, "is an ELF file", "mips-linux-gnu-objcopy -O binary"},
        // Outputs that name an input, however reached; outputs that cannot all be delivered.
        Refusal{"output_is_the_kernel", kernel_at("out.img"), "OUTPUT", "is the kernel"},
        Refusal{"output_is_the_kernel_by_a_relative_path", [](const Scratch& s) {
                    kernel_at("out.img")(s);
                    return std::vector<std::string>{"./out.img"};  // mkimage runs in the scratch directory
                }, "OUTPUT", "is the kernel"},
        Refusal{"output_is_a_symlink_to_the_kernel",
                output_linked_to_kernel([](const fs::path& k, const fs::path& o) { fs::create_symlink(k, o); }),
                "OUTPUT", "is the kernel"},
        Refusal{"output_is_a_hard_link_to_the_kernel",
                output_linked_to_kernel([](const fs::path& k, const fs::path& o) { fs::create_hard_link(k, o); }),
                "OUTPUT", "is the kernel"},
        Refusal{"loader_elf_is_the_kernel", kernel_at("loader.elf"), "--loader-elf", "is the kernel"},
        Refusal{"map_is_the_stream", [](const Scratch& s) {
                    write_file(s / "loader.map", crafted_stream(props_delivered, dict_8mib, 4096, 100));
                    return std::vector<std::string>{"--stream", s / "loader.map"};
                }, "--map", "is the stream"},
        Refusal{"output_is_a_directory", [](const Scratch& s) {
                    fs::create_directory(s / "out.img");
                    return kernel_at("kernel.bin")(s);
                }, "out.img", "not a regular file"},
        Refusal{"map_cannot_be_written", [](const Scratch& s) {
                    // The loader ELF and the image are done by then; neither they nor the
                    // files they would replace may change.
                    write_file(s / "out.img", {'o', 'l', 'd'});
                    write_file(s / "loader.elf", {'o', 'l', 'd'});
                    auto args = kernel_at("kernel.bin")(s);
                    args.insert(args.begin(), {"--map", s / "no-such-dir/loader.map"});
                    return args;
                }, "cannot write", "no-such-dir/loader.map"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(Refusal, LeavesAnExistingOutputAlone) {
    const Scratch s;
    write_file(s / "stream.lzma", crafted_stream(225, dict_8mib, 4096, 100));
    // The old contents must survive, which shows that the output is not opened or truncated before
    // the stream has been judged.
    write_file(s / "out.img", {'o', 'l', 'd'});
    const image::RunResult r = mkimage(s, {"--stream", s / "stream.lzma", s / "out.img"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(s / "out.img"), (Bytes{'o', 'l', 'd'}));
}

TEST(Refusal, KernelSizeLimitIsInclusive) {
    // A kernel of exactly 0x17A0000 bytes passes the size check and reaches the encoder;
    // a stand-in encoder that fails keeps the test from compressing 24 MiB.
    const Scratch s;
    // The second pair of parentheses runs the returned function, which creates the sparse file at
    // once.
    kernel_of(kmax)(s);
    const image::RunResult r = mkimage(s, {"--lzma-alone", "false", s / "kernel.bin", s / "out.img"});
    EXPECT_EQ(r.status, 1);
    // This message shows that the encoder was started; the next check shows that the size limit
    // was not what stopped the build.
    EXPECT_NE(r.output.find("false failed"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("0x17A0000"), std::string::npos) << r.output;
    EXPECT_FALSE(exists(s / "out.img"));
}

TEST(Refusal, RawImageAndGapUpToTheLinkAddress) {
    // The start-up copies the raw image and the gap from KERNEL_LOAD_ADDR upward; they must
    // end at or below LOADER_LINK_ADDR. 0x17A0000 is a multiple of 32, so a raw image of
    // exactly that size has no gap and is the largest accepted. Its map reaches past 48 MiB.
    const std::size_t largest = kmax - payload_offset();
    {
        const Scratch s;
        const Built b = build_from_stream(s, crafted_stream(props_delivered, dict_8mib, kmax, largest - 13),
                                          {"--ram", "64"});
        const auto sym = symbols_by_name(s, b.loader_elf);
        EXPECT_EQ(sym.at("payload_end").value, LOADER_LINK_ADDR + kmax);
        EXPECT_EQ(sym.at("zeroed_data_start").value - LOADER_LINK_ADDR, kmax);
    }
    {
        const Scratch s;
        write_file(s / "stream.lzma", crafted_stream(props_delivered, dict_8mib, kmax, largest - 13 + 1));
        const image::RunResult r = mkimage(s, {"--ram", "64", "--stream", s / "stream.lzma", s / "out.img"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find("raw image and gap are 24772640 bytes"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("0x17A0000"), std::string::npos) << r.output;
        EXPECT_EQ(s.entries(), std::vector<std::string>{"stream.lzma"});
    }
}

TEST(Usage, BadOptionsExitWithTwo) {
    const Scratch s;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--lc", "9", "k", "o"}, {"--lp", "5", "k", "o"}, {"--pb", "x", "k", "o"},
             {"--dict", "5000", "k", "o"}, {"--ram", "0", "k", "o"}, {"--ram", "4097", "k", "o"},
             {"--bogus", "k", "o"}, {"k"}, {"--stream", "s", "k", "o"}}) {
        const image::RunResult r = mkimage(s, args);
        EXPECT_EQ(r.status, 2) << args[0] << ": " << r.output;
    }
    const image::RunResult help = mkimage(s, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Usage: mkimage"), std::string::npos);
}

// ---- The payload: the encoder's stream, complete, at the raw image's end. ----

class Payload : public testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so every test starts with its own directory
    // and a fresh kernel.bin.
    void SetUp() override { write_file(s / "kernel.bin", kernel); }
    // Runs mkimage on whatever kernel.bin holds at that moment, so a test may overwrite the file
    // first. Empty options exercise mkimage's defaults.
    Bytes build(const std::vector<std::string>& options) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {s / "kernel.bin", s / "out.img"});
        const image::RunResult r = mkimage(s, args);
        if (r.status != 0) throw std::runtime_error("mkimage failed: " + r.output);
        return read_file(s / "out.img");
    }

    Scratch s;
    const Bytes kernel = kernel_bytes(6000);
};

TEST_F(Payload, IsTheEncodersStreamWithTheDeliveredProperties) {
    const Bytes reference = lzma_alone_encode(s, s / "kernel.bin", delivered_options);
    // The tail is cut to the reference's length, so padding after the stream would shift the bytes
    // and break the equality below.
    const Bytes payload = payload_of(build({}), reference.size());
    ASSERT_EQ(payload, reference);
    // 6D | 00 00 80 00 (8 MiB) | the kernel's exact size, high half zero.
    const Bytes header = {0x6D, 0x00, 0x00, 0x80, 0x00, 0x70, 0x17, 0x00, 0x00, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 13), header);
    EXPECT_EQ(lzma_alone_decode(s, payload), kernel);
    // Without an end marker the stream is shorter than the same one with it.
    auto eos = delivered_options;
    eos.push_back("-eos");
    // The end marker costs extra coded bytes, so a marker slipping into the default build would
    // make the two lengths equal.
    EXPECT_LT(payload.size(), lzma_alone_encode(s, s / "kernel.bin", eos).size());
}

TEST_F(Payload, OfAOneByteKernel) {
    // Replaces the 6000-byte kernel from SetUp() with the smallest one that is not refused as
    // empty.
    write_file(s / "kernel.bin", {0x42});
    const Bytes reference = lzma_alone_encode(s, s / "kernel.bin", delivered_options);
    EXPECT_EQ(lzma_alone_decode(s, payload_of(build({}), reference.size())), Bytes{0x42});
}

struct Options {
    // dict is in bytes and must be a power of two, because the test turns it into an exact
    // exponent for lzma_alone.
    unsigned lc, lp, pb, dict;
    bool eos;
};
std::ostream& operator<<(std::ostream& os, const Options& o) {
    return os << "lc" << o.lc << " lp" << o.lp << " pb" << o.pb << " dict " << o.dict << (o.eos ? " eos" : "");
}

// WithParamInterface adds only the parameter. TestWithParam would bring in testing::Test a second
// time, next to the one that Payload already has.
class PayloadOptions : public Payload, public testing::WithParamInterface<Options> {};

TEST_P(PayloadOptions, ReachTheEncoderAndTheHeader) {
    const Options o = GetParam();
    unsigned log2 = 0;
    while ((1u << log2) < o.dict) ++log2;
    std::vector<std::string> encoder = {"-lc" + std::to_string(o.lc), "-lp" + std::to_string(o.lp),
                                        "-pb" + std::to_string(o.pb), "-d" + std::to_string(log2)};
    std::vector<std::string> options = {"--lc", std::to_string(o.lc), "--lp", std::to_string(o.lp),
                                        "--pb", std::to_string(o.pb), "--dict", std::to_string(o.dict),
                                        "--ram", "64"};  // lc + lp = 12 takes the table past 32 MiB
    if (o.eos) {
        encoder.push_back("-eos");
        options.push_back("--eos");
    }
    Bytes reference = lzma_alone_encode(s, s / "kernel.bin", encoder);
    // lzma_alone writes the unknown-size value with an end marker; the image carries the size.
    if (o.eos) reference = with_size(reference, kernel.size());
    const Bytes payload = payload_of(build(options), reference.size());
    ASSERT_EQ(payload, reference);
    const image::StreamHeader h = image::parse_stream_header(payload.data());
    EXPECT_EQ(h.properties, image::lzma_properties_byte(o.lc, o.lp, o.pb));
    EXPECT_EQ(h.dictionary_size, o.dict);
    EXPECT_EQ(h.uncompressed_size, kernel.size());
    EXPECT_EQ(lzma_alone_decode(s, payload), kernel);
}

// The rows give properties bytes 93, 0, 224 and 109, and dictionaries from 4 KiB to 8 MiB. Two of
// them carry an end marker, once with the smallest settings and once with the delivered ones.
INSTANTIATE_TEST_SUITE_P(Rows, PayloadOptions,
                         testing::Values(
                             //      lc lp pb  dictionary  end marker
                             Options{3, 0, 2, 1u << 16, false},
                             Options{0, 0, 0, 1u << 12, true},
                             Options{8, 4, 4, 1u << 23, false},  // properties byte 224, the largest
                             Options{1, 2, 2, 1u << 23, true}),
                         [](const testing::TestParamInfo<Options>& info) {
                             const Options& o = info.param;
                             // The first row is named lc3_lp0_pb2_dict65536; underscores are used
                             // because GoogleTest does not accept spaces or dashes in a parameter
                             // name.
                             return "lc" + std::to_string(o.lc) + "_lp" + std::to_string(o.lp) + "_pb" +
                                    std::to_string(o.pb) + "_dict" + std::to_string(o.dict) +
                                    (o.eos ? "_eos" : "");
                         });

// ---- Crafted streams: linked as they are, for the loader's own failure paths. ----

struct Crafted {
    const char* name;
    // Takes the scratch directory because most rows run the real encoder there before they alter
    // its stream.
    std::function<Bytes(const Scratch&)> stream;
    // True for streams that mkimage refuses by default. The test then expects the refusal first
    // and links with --no-check afterwards.
    bool needs_no_check;
};
std::ostream& operator<<(std::ostream& os, const Crafted& c) { return os << c.name; }

// Returns the encoder's own stream for a fixed 6000-byte kernel and leaves kernel.bin in the
// scratch directory.
Bytes encoded(const Scratch& s, std::vector<std::string> options) {
    write_file(s / "kernel.bin", kernel_bytes(6000));
    return lzma_alone_encode(s, s / "kernel.bin", options);
}

class CraftedStream : public testing::TestWithParam<Crafted> {};

TEST_P(CraftedStream, LinksByteForByte) {
    const Scratch s;
    const Bytes stream = GetParam().stream(s);
    // Trying the stream without --no-check first proves that the option is what lets it through,
    // and not a check that never fires.
    if (GetParam().needs_no_check) {
        write_file(s / "refused.lzma", stream);
        EXPECT_EQ(mkimage(s, {"--stream", s / "refused.lzma", s / "refused.img"}).status, 1)
            << "refused while the checks are on";
        EXPECT_FALSE(exists(s / "refused.img"));
    }
    const Built b = GetParam().needs_no_check ? build_from_stream(s, stream, {"--no-check"})
                                              : build_from_stream(s, stream);
    EXPECT_EQ(payload_of(read_file(b.image), stream.size()), stream);
    const auto sym = symbols_by_name(s, b.loader_elf);
    // The two symbols must enclose the stream exactly; alignment padding inside them would show up
    // as a larger difference.
    EXPECT_EQ(sym.at("payload_end").value - sym.at("payload_start").value, stream.size());
}

// Rows marked false have a complete header with a usable properties byte and size, so they link
// with the checks on even when the data behind it is cut or altered. The end_marked row gets its
// size set back to 6000 because the encoder writes the unknown size along with the marker;
// unknown_size_end_marked keeps that value and therefore needs --no-check.
INSTANTIATE_TEST_SUITE_P(
    Rows, CraftedStream,
    testing::Values(
        Crafted{"bad_properties", [](const Scratch& s) { return with_byte(encoded(s, delivered_options), 0, 225); }, true},
        Crafted{"cut_short", [](const Scratch& s) {
                    Bytes b = encoded(s, delivered_options);
                    b.resize(b.size() / 2);
                    return b;
                }, false},
        Crafted{"corrupted", [](const Scratch& s) {
                    Bytes b = encoded(s, delivered_options);
                    // XOR with a nonzero value changes every one of the 16 bytes, whatever they
                    // held, and leaves the length as it was.
                    for (std::size_t i = b.size() / 3; i < b.size() / 3 + 16; ++i) b[i] ^= 0x5A;
                    return b;
                }, false},
        Crafted{"end_marked", [](const Scratch& s) { return with_size(encoded(s, {"-lc1", "-lp2", "-pb2", "-eos"}), 6000); }, false},
        Crafted{"other_lc_lp_pb", [](const Scratch& s) { return encoded(s, {"-lc3", "-lp0", "-pb0"}); }, false},
        Crafted{"dictionary_0", [](const Scratch& s) {
                    Bytes b = encoded(s, delivered_options);
                    // Bytes 1 to 4 are the dictionary field; the properties byte before it and the
                    // size after it stay as encoded.
                    for (int i = 1; i <= 4; ++i) b[i] = 0;
                    return b;
                }, false},
        Crafted{"dictionary_ffffffff", [](const Scratch& s) {
                    Bytes b = encoded(s, delivered_options);
                    for (int i = 1; i <= 4; ++i) b[i] = 0xFF;
                    return b;
                }, false},
        Crafted{"unknown_size_end_marked", [](const Scratch& s) { return encoded(s, {"-eos"}); }, true},
        Crafted{"header_only", [](const Scratch&) { return crafted_stream(props_delivered, dict_8mib, 4096, 0); }, true},
        Crafted{"cut_inside_header", [](const Scratch&) { return Bytes{props_delivered, 0, 0}; }, true}),
    [](const testing::TestParamInfo<Crafted>& info) { return std::string(info.param.name); });

// ---- The same kernel, the same file. ----

TEST(Determinism, SameKernelSameImageFile) {
    // Separate directories and different file names would expose any path or name that found its
    // way into the image or the loader ELF.
    const Scratch a, b;
    const Bytes kernel = kernel_bytes(5000, 3);
    write_file(a / "kernel.bin", kernel);
    write_file(b / "other-name.bin", kernel);
    ASSERT_EQ(mkimage(a, {"--loader-elf", a / "l.elf", a / "kernel.bin", a / "one.img"}).status, 0);
    ASSERT_EQ(mkimage(b, {"--loader-elf", b / "l.elf", b / "other-name.bin", b / "two.img"}).status, 0);
    EXPECT_EQ(read_file(a / "one.img"), read_file(b / "two.img"));
    EXPECT_EQ(read_file(a / "l.elf"), read_file(b / "l.elf"));
}

// ---- Kept files and the symbol reader that the limit check relies on. ----

TEST(LoaderElf, SymbolReaderAgreesWithReadelf) {
    const Scratch s;
    const Built b = build_from_stream(s, crafted_stream(props_delivered, dict_8mib, 4096, 1000),
                                      {"--map", s / "loader.map"});
    EXPECT_TRUE(exists(s / "loader.map"));
    const std::vector<std::string> names = {"startup", "payload_start", "payload_end",
                                            "zeroed_data_start", "stack_top", "prob_workspace"};
    // The reader takes the list of wanted names and returns their values, which are compared one
    // by one with what readelf prints.
    const auto ours = image::read_elf_symbols(b.loader_elf, names);
    const auto theirs = symbols_by_name(s, b.loader_elf);
    for (const auto& n : names) EXPECT_EQ(ours.at(n), theirs.at(n).value) << n;

    EXPECT_THROW(image::read_elf_symbols(b.loader_elf, {"no_such_symbol"}), std::runtime_error);
    // build_from_stream() has left this file in place, so the exception comes from contents that
    // are not ELF and not from a missing file.
    EXPECT_THROW(image::read_elf_symbols(s / "stream.lzma", {"startup"}), std::runtime_error);
}

TEST(CMakeFunction, BuildsWhatMkimageBuilds) {
    const Scratch s;
    ASSERT_TRUE(exists(SAMPLE_IMAGE)) << "loader_add_image() output";
    EXPECT_TRUE(exists(SAMPLE_LOADER_ELF));
    EXPECT_TRUE(exists(SAMPLE_MAP));
    ASSERT_EQ(mkimage(s, {SAMPLE_KERNEL, s / "out.img"}).status, 0);
    EXPECT_EQ(read_file(SAMPLE_IMAGE), read_file(s / "out.img"));
    // RAM_MIB 64 with --lc 8 --lp 4: the table that only a larger board holds.
    ASSERT_EQ(mkimage(s, {"--lc", "8", "--lp", "4", "--ram", "64", SAMPLE_KERNEL, s / "ram64.img"}).status, 0);
    EXPECT_EQ(read_file(SAMPLE_RAM64_IMAGE), read_file(s / "ram64.img"));
}

TEST(DemoKernel, RoundTrips) {
    // The demo kernel is optional in a build, so its absence skips the test instead of failing it.
    if (!exists(DEMO_KERNEL)) GTEST_SKIP() << "no demo kernel in this build";
    const Scratch s;
    ASSERT_EQ(mkimage(s, {"--loader-elf", s / "l.elf", DEMO_KERNEL, s / "demo.img"}).status, 0);
    const auto sym = symbols_by_name(s, s / "l.elf");
    const Bytes file = read_file(s / "demo.img");
    // No reference stream exists here to give the length, so it comes from the distance between
    // the two payload symbols of the kept loader.
    const Bytes payload = payload_of(file, sym.at("payload_end").value - sym.at("payload_start").value);
    const Bytes kernel = read_file(DEMO_KERNEL);
    EXPECT_EQ(image::parse_stream_header(payload.data()).uncompressed_size, kernel.size());
    // Decoding with lzma_alone closes the loop with a decoder that is separate from the loader's
    // own.
    EXPECT_EQ(lzma_alone_decode(s, payload), kernel);
}

}  // namespace
}  // namespace imagetest
