/* First code of the image: processor set-up, self-relocation to the link address,
 * zeroed data, stack, and the jump into boot_kernel. Runs wherever the boot monitor put
 * it, so every branch is PC-relative and every address a link-time constant. a0-a3 are
 * never touched: they belong to the kernel. */
#include "boot/asm.h"
#include "boot/cpu.h"
#include "boot/layout.h"
#include "boot/regdef.h"

	.section .text.startup, "ax", @progbits
	.set	push
	.set	noreorder
	.set	noat

LEAF(startup)
	mtc0	zero, CP0_WATCHLO		/* no watch conditions */
	mtc0	zero, CP0_WATCHHI
	mtc0	zero, CP0_CAUSE			/* no software interrupt requests; Count runs */
	mfc0	t0, CP0_STATUS
	li	t1, ~ST0_LOW_BITS
	and	t0, t0, t1			/* kernel mode, interrupts off, EXL and ERL left */
	lui	t1, ST0_CU0 >> 16
	or	t0, t0, t1
	mtc0	t0, CP0_STATUS
	ehb
	mfc0	t0, CP0_CONFIG
	ori	t0, t0, CONF_CM_MASK
	xori	t0, t0, CONF_CM_MASK ^ CONF_CM_CACHABLE_NONCOHERENT	/* K0 = 3 */
	mtc0	t0, CP0_CONFIG
	nop
	mtc0	zero, CP0_COUNT
	mtc0	zero, CP0_COMPARE		/* drops a pending timer interrupt */
	ehb

	/* Where are we? ra gets the run-time address of `here`. */
	bal	here
	nop
here:	la	t0, here
	subu	t0, ra, t0			/* run address - LOADER_LINK_ADDR */
	beqz	t0, clear
	nop

	/* Ascending word copy of the image and the gap to the link address. The run
	 * address never overlaps the link range from below, so no word is overwritten
	 * before it is read. */
	li	t1, LOADER_LINK_ADDR
	addu	t2, t1, t0
	la	t3, zeroed_data_start
MARK(startup_copy)
copy:	lw	t4, 0(t2)
	addiu	t2, t2, 4
	addiu	t1, t1, 4
	bne	t1, t3, copy			/* both word-aligned: it stops right at the end */
	sw	t4, -4(t1)

	/* Push the copy out of the data cache and drop stale instructions over it.
	 * zeroed_data_start is line-aligned (the link asserts it), so the pass that
	 * stops there covers the whole copy. The end is tested before every line. */
MARK(startup_cache_pass)
	li	t1, LOADER_LINK_ADDR & ~(CACHE_LINE_SIZE - 1)
	beq	t1, t3, cdone
	nop
cpass:	cache	Hit_Writeback_Inv_D, 0(t1)
	addiu	t1, t1, CACHE_LINE_SIZE
	bne	t1, t3, cpass
	cache	Hit_Invalidate_I, -CACHE_LINE_SIZE(t1)	/* same line, after the data */
cdone:	sync					/* write-backs complete before anything runs there */

MARK(startup_finish)
clear:	la	t0, zeroed_data_start
	la	t1, zeroed_data_end
wipe:	beq	t0, t1, stack
	nop
	sw	zero, 0(t0)
	b	wipe
	addiu	t0, t0, 4

stack:	la	sp, stack_top - 16
	la	t0, boot_kernel
	jr	t0
	nop
END(startup)

	.set	pop
