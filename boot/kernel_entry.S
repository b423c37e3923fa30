/* The hand-off: a jump, not a call, into the kernel. */
#include "boot/asm.h"
#include "boot/regdef.h"

	.section .text.start_kernel, "ax", @progbits
	.align	2
	.set	push
	.set	noreorder

/* start_kernel(a0, a1, a2, a3, entry): a0-a3 are already where the kernel wants them;
 * the entry comes as the fifth argument, on the caller's stack. The stack pointer goes
 * back to the value boot_kernel was entered with, which the start-up fixed. */
LEAF(start_kernel)
	lw	t0, 16(sp)
	la	sp, stack_top - 16
	jr	t0
	nop
END(start_kernel)

	.set	pop
