/* The demo kernel: a stand-in for Linux that shows what the kernel is handed. Entered at
 * its first byte at KERNEL_LOAD_ADDR, it prints one line with a0-a3 and sp as it found them
 * and a checksum of its own image, then halts. It needs no stack and writes no memory, so
 * its image stays exactly as it was placed; its UART code is its own, a kernel brings one. */
#include "boot/layout.h"
#include "boot/regdef.h"
#include "console/uart_regs.h"

	.set	push
	.set	noreorder

/* One "label=value" field of the report line: the text at label, then reg in hex. */
	.macro	field label, reg
	la	a0, \label
	bal	puts
	nop
	move	a0, \reg
	bal	puthex
	nop
	.endm

	.section .text.entry, "ax", @progbits
	.globl	demo_entry
	.type	demo_entry, @function
demo_entry:
	move	s0, a0
	move	s1, a1
	move	s2, a2
	move	s3, a3
	move	s4, sp

	/* Checksum of the image up to the checksum word: rotate left by one, add the word.
	 * The link puts the value expected for these bytes into that word. */
	la	t0, demo_entry
	la	t1, demo_sum
	move	s5, zero
1:	beq	t0, t1, 2f
	nop
	lw	t2, 0(t0)
	sll	t3, s5, 1
	srl	s5, s5, 31
	or	s5, s5, t3
	addu	s5, s5, t2
	b	1b
	addiu	t0, t0, 4
2:
	field	text_a0, s0
	field	text_a1, s1
	field	text_a2, s2
	field	text_a3, s3
	field	text_sp, s4
	field	text_sum, s5
	lw	t0, 0(t1)		/* t1 still points at demo_sum */
	la	a0, text_ok
	beq	t0, s5, 3f
	nop
	la	a0, text_bad
3:	bal	puts
	nop
halt:	b	halt
	nop
	.size	demo_entry, . - demo_entry

/* puts: sends the NUL-terminated text at a0, a carriage return after each line feed. */
	.type	puts, @function
puts:	move	s7, ra
4:	lbu	a1, 0(a0)
	beqz	a1, 6f
	addiu	a0, a0, 1
	bal	putc
	nop
	li	t4, '\n'
	bne	a1, t4, 4b
	nop
	bal	putc
	li	a1, '\r'
	b	4b
	nop
6:	jr	s7
	nop
	.size	puts, . - puts

/* puthex: sends a0 as eight lower-case hexadecimal digits. */
	.type	puthex, @function
puthex:	move	s7, ra
	li	t4, 8
7:	srl	a1, a0, 28
	sltiu	t5, a1, 10
	bnez	t5, 8f
	addiu	a1, a1, '0'
	addiu	a1, a1, 'a' - '0' - 10
8:	bal	putc
	sll	a0, a0, 4
	addiu	t4, t4, -1
	bnez	t4, 7b
	nop
	jr	s7
	nop
	.size	puthex, . - puthex

/* putc: sends a1 on the UART. LSR bit 5 (THRE) shows that the transmit holding register is
 * empty: wait for it before the write and again after it. Every access is a 32-bit word. */
	.type	putc, @function
putc:	li	t8, UART_BASE
9:	lw	t9, UART_LSR(t8)
	andi	t9, t9, UART_LSR_THRE
	beqz	t9, 9b
	nop
	sw	a1, UART_THR(t8)
10:	lw	t9, UART_LSR(t8)
	andi	t9, t9, UART_LSR_THRE
	beqz	t9, 10b
	nop
	jr	ra
	nop
	.size	putc, . - putc

	.set	pop

	.section .rodata, "a", @progbits
text_a0:  .asciz "demo kernel: a0="
text_a1:  .asciz " a1="
text_a2:  .asciz " a2="
text_a3:  .asciz " a3="
text_sp:  .asciz " sp="
text_sum: .asciz " sum="
text_ok:  .asciz " ok\n"
text_bad: .asciz " bad\n"

/* The last word of the image: the checksum expected over everything before it, given to
 * the link as demo_expected_sum. */
	.section .checksum, "a", @progbits
	.globl	demo_sum
	.balign	4
demo_sum:
	.word	demo_expected_sum
