/* The loader's only writable data: eight words, cleared by the start-up on every start. */
#ifndef BOOT_ZEROED_H
#define BOOT_ZEROED_H

#include <cstdint>

struct StreamCursor {
    std::uint32_t left;          // payload bytes not yet handed out
    const std::uint8_t* next;    // the next one
};

struct LzmaProps {
    std::uint32_t lc;            // literal context bits, 0..8
    std::uint32_t lp;            // literal position bits, 0..4
    std::uint32_t pb;            // position bits, 0..4
    std::uint32_t* probs;        // prob_workspace
};

// In this order from zeroed_data_start; the link description places them.
extern "C" {
extern StreamCursor stream_cursor;
extern LzmaProps lzma_props;
extern std::uint32_t kernel_size;
extern std::uint32_t kernel_load_addr;
}

#endif
