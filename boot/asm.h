/* Function framing for the assembly sources. */
#ifndef BOOT_ASM_H
#define BOOT_ASM_H

#define LEAF(name)          \
	.globl name;            \
	.type name, @function;  \
	.ent name, 0;           \
name:

#define END(name)           \
	.end name;              \
	.size name, . - name

#endif
