// Lays out the reference kernel: the demo kernel, then a pool of real MIPS code from the
// cross toolchain's libraries, then more copies of the pool until the size is reached.
// Each further copy has the 26 operand bits of every big-endian word (registers, offsets,
// targets) XORed with a constant of its own: the opcodes and the code's own repetitions stay
// as they are, but the copy is no longer a verbatim repeat that LZMA would code as a handful
// of long matches, which no real kernel offers.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<char> read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::string(argv[1]) == "--help") {
        std::fprintf(argc == 2 ? stdout : stderr, "usage: make_reference DEMO_BIN POOL SIZE OUT\n");
        return argc == 2 ? 0 : 2;
    }
    try {
        const std::vector<char> demo = read(argv[1]);
        std::vector<char> pool = read(argv[2]);
        pool.resize(pool.size() / 4 * 4);
        const std::size_t size = std::stoul(argv[3]);
        if (pool.empty()) throw std::runtime_error("empty pool");

        std::vector<char> out(demo.begin(), demo.end());
        std::uint32_t seed = 0x9E3779B9;
        for (unsigned copy = 0; out.size() < size; ++copy) {
            seed = seed * 1664525 + 1013904223;
            const std::uint32_t mask = copy == 0 ? 0 : (seed & 0x03FFFFFF);
            for (std::size_t i = 0; i < pool.size() && out.size() < size; i += 4)
                for (int b = 0; b < 4; ++b)
                    out.push_back(static_cast<char>(pool[i + b] ^ static_cast<char>(mask >> (8 * (3 - b)))));
        }
        out.resize(size);
        const std::string tmp = std::string(argv[4]) + ".tmp";
        std::ofstream(tmp, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
        if (std::rename(tmp.c_str(), argv[4]) != 0) throw std::runtime_error("cannot write the output");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_reference: %s\n", e.what());
        return 1;
    }
    return 0;
}
