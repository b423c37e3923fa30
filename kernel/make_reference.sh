#!/bin/sh
# Makes the reference kernel: the demo kernel, then the .text sections of the cross
# toolchain's own MIPS big-endian shared libraries, in further copies varied by the layout
# tool (make_reference.cpp) as needed, cut to SIZE bytes, so that compressing and decoding
# it sees real code. Deterministic for a given toolchain.
# Usage: make_reference.sh DEMO_BIN CROSS_CC CROSS_OBJCOPY SIZE OUT LAYOUT_TOOL
set -eu
demo=$1 cc=$2 objcopy=$3 size=$4 out=$5 layout=$6

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
: > "$tmp/code"
for lib in libc.so.6 libstdc++.so.6 libm.so.6 libgcc_s.so.1 libgomp.so.1 libatomic.so.1 \
           libresolv.so.2 libnsl.so.1; do
    path=$("$cc" -print-file-name="$lib")
    [ -f "$path" ] || continue
    "$objcopy" -O binary --only-section=.text "$path" "$tmp/part"
    cat "$tmp/part" >> "$tmp/code"
done
code_size=$(wc -c < "$tmp/code")
if [ "$code_size" -eq 0 ]; then
    echo "make_reference.sh: no MIPS shared library found through $cc" >&2
    exit 1
fi

"$layout" "$demo" "$tmp/code" "$size" "$out"
