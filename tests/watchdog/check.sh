#!/usr/bin/env bash
# check.sh ISOLATED HANG: a program that hangs under tests/isolated is
# stopped before its test's time is up, with the backtraces of all its
# threads printed, and fails; one that ends keeps its exit status.
set -uo pipefail
isolated=$1 hang=$2
fail() { echo "FAIL: $*"; exit 1; }

start=$(date +%s)
out=$(TARV_TEST_TIMEOUT=24 "$isolated" offscreen "$hang" 2>&1)
status=$?
took=$(($(date +%s) - start))
echo "$out"
[ "$status" -ne 0 ] || fail "the hung program passed"
[ "$took" -lt 24 ] || fail "stopped after ${took} s, not before the 24 s of its test"
grep -q "still runs after 12 s of its 24 s" <<<"$out" || fail "no word of the watchdog"
if command -v gdb >/dev/null; then
  grep -q "^Thread 2 " <<<"$out" || fail "no backtrace of the second thread"
  grep -q "tarvWaitForNothing" <<<"$out" || fail "the waiting function is not named"
  grep -q " in main " <<<"$out" || fail "the main thread's backtrace is missing"
fi

TARV_TEST_TIMEOUT=12 "$isolated" offscreen sh -c 'exit 3'
[ $? -eq 3 ] || fail "a program's own exit status is not kept"
echo "the watchdog stopped the hung program with its backtraces"
