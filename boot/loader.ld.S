/* Link description of the loader: one flat image at LOADER_LINK_ADDR (start-up, code,
 * messages, payload), then the zeroed words, the stack and the LZMA workspace. */
#include "boot/layout.h"
#undef mips  /* the preprocessor predefines it */

OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(startup)

SECTIONS
{
	. = LOADER_LINK_ADDR;

	.text : {
		KEEP(*(.text.startup))
		. = ALIGN(16);
		*(.text .text.*)
	} = 0

	.rodata ALIGN(4) : {
		*(.rodata .rodata.*)
	}

	.payload ALIGN(4) : {
		payload_start = .;
		KEEP(*(.payload))
		payload_end = .;
	}

	.zeroed ALIGN(32) (NOLOAD) : {
		zeroed_data_start = .;
		*(.bss.zeroed.stream_cursor)
		*(.bss.zeroed.lzma_props)
		*(.bss.zeroed.kernel_size)
		*(.bss.zeroed.kernel_load_addr)
		zeroed_data_end = .;
	}
	stack_top = zeroed_data_end + STACK_SIZE;
	prob_workspace = stack_top;

	/* The loader has no other writable data: anything landing here is a fault. */
	.unexpected (NOLOAD) : {
		*(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON)
	}

	/DISCARD/ : {
		*(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes)
		*(.eh_frame*) *(.mdebug*)
	}
}

ASSERT(startup == LOADER_LINK_ADDR, "startup must be the image's first byte")
ASSERT(zeroed_data_end - zeroed_data_start == ZEROED_DATA_SIZE, "the zeroed data is eight words")
ASSERT(zeroed_data_start % CACHE_LINE_SIZE == 0, "the zeroed data starts on a cache line")
ASSERT(SIZEOF(.unexpected) == 0, "the loader may have no writable data but the zeroed words")
