// The payload is an LZMA alone stream: a 13-byte header, then the range-coded data,
// which the LZMA SDK's decoder turns into the kernel in one call, in place.
#include "boot/decompress.h"

#include "boot/layout.h"
#include "boot/link_symbols.h"
#include "boot/zeroed.h"

#include <LzmaDec.h>

namespace {

constexpr std::uint32_t props_limit = 9 * 5 * 5;     // (pb * 5 + lp) * 9 + lc < 225
constexpr std::uint32_t prob_init = 0x400;           // half of the 0x800 probability scale

static_assert(sizeof(CLzmaProb) == 4, "the workspace holds 32-bit cells");

std::uint32_t read_le32() {
    std::uint32_t v = stream_next_byte();
    v |= stream_next_byte() << 8;
    v |= stream_next_byte() << 16;
    v |= stream_next_byte() << 24;
    return v;
}

}  // namespace

extern "C" std::uint32_t stream_next_byte() {
    --stream_cursor.left;
    return *stream_cursor.next++;
}

extern "C" HeaderStatus read_stream_header() {
    kernel_load_addr = KERNEL_LOAD_ADDR;
    stream_cursor.next = payload_start;
    stream_cursor.left = static_cast<std::uint32_t>(payload_end - payload_start);

    std::uint32_t d = stream_next_byte();
    read_le32();  // dictionary size: the whole kernel area is the dictionary
    kernel_size = read_le32();
    const std::uint32_t size_high = read_le32();

    if (d >= props_limit)
        return HeaderStatus::bad_properties;
    // A size the kernel area cannot hold would have the decoder run over the loader
    // itself: treat it like damaged properties, so that the board halts with a message.
    if (size_high != 0 || kernel_size == 0 || kernel_size > KERNEL_SIZE_MAX)
        return HeaderStatus::bad_properties;

    std::uint32_t pb = 0, lp = 0;
    while (d >= 45) { d -= 45; ++pb; }
    while (d >= 9) { d -= 9; ++lp; }
    lzma_props.lc = d;
    lzma_props.lp = lp;
    lzma_props.pb = pb;
    return HeaderStatus::ok;
}

extern "C" DecodeStatus decode_kernel() {
    lzma_props.probs = prob_workspace;
    const std::uint32_t cells = layout::prob_workspace_cells(lzma_props.lc + lzma_props.lp);
    for (std::uint32_t i = 0; i < cells; ++i)
        prob_workspace[i] = prob_init;

    CLzmaDec dec;
    dec.prop.lc = lzma_props.lc;
    dec.prop.lp = lzma_props.lp;
    dec.prop.pb = lzma_props.pb;
    dec.prop.dicSize = 0xFFFFFFFF;  // no window: a match may reach back to the kernel's first byte
    dec.probs = lzma_props.probs;
    dec.dic = reinterpret_cast<Byte*>(kernel_load_addr);
    dec.dicBufSize = kernel_size;
    LzmaDec_Init(&dec);
    // The table is already filled: start the model from it instead of having the
    // decoder fill it a second time.
    dec.needInitState = 0;
    dec.state = 0;
    dec.reps[0] = dec.reps[1] = dec.reps[2] = dec.reps[3] = 1;

    SizeT in_len = stream_cursor.left;
    ELzmaStatus status;
    const SRes res = LzmaDec_DecodeToDic(&dec, kernel_size, stream_cursor.next, &in_len,
                                         LZMA_FINISH_ANY, &status);
    if (res != SZ_OK)
        return DecodeStatus::data_error;
    // Stopped at an end marker, or with the whole kernel produced; anything else means
    // the input ran out first.
    if (status == LZMA_STATUS_FINISHED_WITH_MARK || dec.dicPos == kernel_size)
        return DecodeStatus::ok;
    return DecodeStatus::data_error;
}
