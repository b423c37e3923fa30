/* Console writer: the one way text reaches the serial console. */
#ifndef CONSOLE_WRITER_H
#define CONSOLE_WRITER_H

#include <cstdint>

/* Sends length bytes from bytes, a carriage return after each line feed (the line end on the
 * wire is LF CR). A chunk that is a lone NUL byte is dropped: the formatter ends every call
 * with one. A length of 0 or below sends nothing. context is never read. */
extern "C" void con_write(void* context, const signed char* bytes, std::int32_t length);

#endif
