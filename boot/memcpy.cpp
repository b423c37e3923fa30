// The one libc routine the LZMA decoder needs. Built without loop-to-call rewriting,
// which would turn this loop into a call to itself.
#include <cstddef>

extern "C" [[gnu::optimize("no-tree-loop-distribute-patterns")]]
void* memcpy(void* dst, const void* src, std::size_t n) {
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    while (n--)
        *d++ = *s++;
    return dst;
}
