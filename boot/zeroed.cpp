// Storage of the zeroed words. Each sits in a section of its own so that the link
// description can lay them out in their fixed order; none carries an initial value in
// the image: the start-up clears them.
#include "boot/zeroed.h"

static_assert(sizeof(void*) != 4 || (sizeof(StreamCursor) == 8 && sizeof(LzmaProps) == 16),
              "the zeroed data is eight 32-bit words");

extern "C" {
[[gnu::section(".bss.zeroed.stream_cursor")]] StreamCursor stream_cursor;
[[gnu::section(".bss.zeroed.lzma_props")]] LzmaProps lzma_props;
[[gnu::section(".bss.zeroed.kernel_size")]] std::uint32_t kernel_size;
[[gnu::section(".bss.zeroed.kernel_load_addr")]] std::uint32_t kernel_load_addr;
}
