// The LZMA SDK's one-call decoder on the payload and nothing around it: the yardstick the
// boot benchmark measures the loader's decoding against.
#include "boot/cpu.h"
#include "boot/layout.h"
#include "boot/link_symbols.h"

#include <LzmaDec.h>

namespace {

// The decoder asks for its probability table once; hand it the workspace above the stack.
void* workspace_alloc(void*, size_t) { return prob_workspace; }
void workspace_free(void*, void*) {}
// Read-only: the program has no initialised writable data.
const ISzAlloc workspace_allocator = {workspace_alloc, workspace_free};

}  // namespace

extern "C" [[noreturn]] void bare_decode() {
    const Byte* header = payload_start;
    SizeT out_len = header[5] | header[6] << 8 | header[7] << 16 | static_cast<SizeT>(header[8]) << 24;
    SizeT in_len = static_cast<SizeT>(payload_end - payload_start) - 13;
    ELzmaStatus status;
    LzmaDecode(reinterpret_cast<Byte*>(KERNEL_LOAD_ADDR), &out_len, header + 13, &in_len, header,
               LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, const_cast<ISzAlloc*>(&workspace_allocator));
    cpu::halt();
}
