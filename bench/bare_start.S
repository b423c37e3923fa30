/* Entry of the bare decoder benchmark program: a stack, then straight into C++. */
#include "boot/asm.h"
#include "boot/regdef.h"

	.section .text.startup, "ax", @progbits
	.set	push
	.set	noreorder
LEAF(startup)
	la	sp, stack_top - 16
	la	t0, bare_decode
	jr	t0
	nop
END(startup)
	.set	pop
