#!/usr/bin/env bash
# The long-running scripts check their options before they install, configure or build
# anything, and offer what the tools they run take.
# usage: options_test.sh SOURCE_DIR BOOT_BENCH STREAM_CAMPAIGN TARGET_BIN
set -uo pipefail
top=$1 boot_bench=$2 stream_campaign=$3 target_bin=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Must still be missing at the end: none of these runs may configure or build.
export BUILD_DIR=$scratch/build
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# script | arguments | exit status | what it says
cases=(
    "bench|--help|0|usage: scripts/bench"
    "bench|--decoders nope|2|no decoder 'nope'; choose from"
    "bench|--decoders lzmadec,|2|no decoder ''"
    "bench|--decoders all --kernel|2|--kernel takes a value"
    "bench|--kernel $scratch/none|2|--kernel: no file"
    "bench|--frobnicate|2|unknown option: --frobnicate"
    "campaign|--help|0|usage: scripts/campaign"
    "campaign|--seed x|2|--seed: not a number"
    "campaign|--jobs|2|--jobs takes a value"
    "campaign|--run demo|2|--run takes NAME:INDEX"
    "campaign|--demo-kernel $scratch/none|2|--demo-kernel: no file"
    "campaign|--frobnicate|2|unknown option: --frobnicate"
)
for row in "${cases[@]}"; do
    IFS='|' read -r script args want says <<<"$row"
    # shellcheck disable=SC2086  # the arguments split as a shell would
    out=$(timeout 20 "$top/scripts/$script" $args 2>&1)
    got=$?
    [ "$got" = "$want" ] || fail "scripts/$script $args: exit status $got, not $want: $out"
    [[ $out == *"$says"* ]] || fail "scripts/$script $args does not say \"$says\": $out"
done
[ ! -e "$BUILD_DIR" ] || fail "a run with bad options or --help configured $BUILD_DIR"

# The same options as the tools, by the option lines of their usage texts.
options() { grep -oE '^  (-h, )?--[a-z-]+' | sed 's/^ *//' | sort; }
for pair in "bench|$boot_bench" "campaign|$stream_campaign"; do
    IFS='|' read -r script tool <<<"$pair"
    a=$("$top/scripts/$script" --help | options)
    b=$("$tool" --help | options)
    [ "$a" = "$b" ] || fail "scripts/$script and $(basename "$tool") differ in their options: $(diff <(echo "$a") <(echo "$b") | grep '^[<>]' | tr '\n' ' ')"
done

# The benchmark's decoder names: the script's are boot_bench's, each an archive of the target build.
names() { grep -o "choose from .*" | head -1; }
a=$("$top/scripts/bench" --decoders nope 2>&1 | names)
b=$("$boot_bench" --decoders nope 2>&1 | names)
[ -n "$a" ] && [ "$a" = "$b" ] || fail "scripts/bench offers '$a', boot_bench '$b'"
for name in $(echo "${b#choose from }" | tr -d , | sed 's/ or all$//'); do
    [ -f "$target_bin/boot/lib$name.a" ] || fail "decoder $name: no archive $target_bin/boot/lib$name.a"
done

[ $failures -eq 0 ] || exit 1
echo "the scripts check their options first and offer what their tools take"
