/* Link description of the bare decoder program: code, then the stream, then its stack and
 * the decoder's table, at the loader's own addresses. */
#include "boot/layout.h"
#undef mips

OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(startup)

SECTIONS
{
	. = LOADER_LINK_ADDR;
	.text : { KEEP(*(.text.startup)) *(.text .text.*) } = 0
	.rodata ALIGN(4) : { *(.rodata .rodata.*) }
	.payload ALIGN(4) : { payload_start = .; KEEP(*(.payload)) payload_end = .; }
	.bss ALIGN(32) (NOLOAD) : { *(.bss .bss.* COMMON) }
	ASSERT(SIZEOF(.bss) == 0, "no writable data")
	zeroed_data_start = ALIGN(32);
	zeroed_data_end = zeroed_data_start + ZEROED_DATA_SIZE;
	stack_top = zeroed_data_end + STACK_SIZE;
	prob_workspace = stack_top;
	/DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes) }
}
