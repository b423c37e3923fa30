/* Entry of the console demo, at its first byte: a stack, then the rows. */
#include "boot/regdef.h"

	.section .text.entry, "ax", @progbits
	.set	push
	.set	noreorder
	.globl	console_demo_entry
console_demo_entry:
	la	sp, console_demo_stack_top - 16
	la	t0, console_demo_main
	jr	t0
	nop
	.set	pop
