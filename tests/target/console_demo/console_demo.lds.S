/* Link description of the console demo: a flat image at the loader's link address, where
 * the console runs in the loader, entry first, the stack after the image. */
#include "boot/layout.h"
#undef mips  /* the preprocessor predefines it */

OUTPUT_ARCH(mips)
ENTRY(console_demo_entry)

SECTIONS
{
	. = LOADER_LINK_ADDR;
	.text : {
		*(.text.entry)
		*(.text .text.*)
		*(.rodata .rodata.*)
		. = ALIGN(4);
	}
	.data : { *(.data .data.*) }
	.bss (NOLOAD) : {
		. = ALIGN(16);
		*(.bss .bss.*)
		. += STACK_SIZE;
		console_demo_stack_top = .;
	}
	ASSERT(console_demo_entry == LOADER_LINK_ADDR, "the console demo must start with its entry")

	/DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.gnu.attributes) *(.pdr) *(.comment) *(.note*) }
}
