/* Function framing for the assembly sources. */
#ifndef BOOT_ASM_H
#define BOOT_ASM_H

#define LEAF(name)          \
	.globl name;            \
	.type name, @function;  \
	.ent name, 0;           \
name:

/* A named stretch inside a routine: a local symbol typed as code, so that per-routine
 * instruction counts (the board model's, the boot benchmark's) show it on its own. */
#define MARK(name)          \
	.type name, @function;  \
name:

#define END(name)           \
	.end name;              \
	.size name, . - name

#endif
