/* Link description of the demo kernel: one flat image at the kernel's address, entered at
 * its first byte, the checksum word last. */
#include "boot/layout.h"
#undef mips  /* the preprocessor predefines it */

OUTPUT_ARCH(mips)
ENTRY(demo_entry)

SECTIONS
{
	. = KERNEL_LOAD_ADDR;
	.text : {
		*(.text.entry)
		*(.text .text.*)
		*(.rodata .rodata.*)
		. = ALIGN(4);
	}
	.checksum : { *(.checksum) }
	ASSERT(demo_entry == KERNEL_LOAD_ADDR, "the demo kernel must start with its entry")

	/DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.gnu.attributes) *(.pdr) *(.comment) *(.note*) }
}
