#!/usr/bin/env bash
# An embedding's lives that end with daemon threads inside calls
# (tests/cpp/lifetimes_test.cpp), RUNS times with provlink and RUNS times
# with the pure-Python stand-in, each under gdb. CPython crashes here of its
# own, a thread of an ended life running on in the next; what would be
# provlink's is a release made by a thread that holds no thread state. Prints
# how each run ended, and fails on such a release.
#   scripts/daemon-lives.sh LIFETIMES_TEST RUNS
. "$(dirname "$0")/common.sh"
program=$(from_caller "$1")
runs=$2
apt_install gdb

# How one run ended: clean, released-without-a-thread-state, or what else.
one_run() {
  local out
  # _Py_tss_tstate is the thread's state on CPython 3.12 and later.
  out=$(timeout 300 gdb -q -batch -ex "set pagination off" -ex run -ex "bt 40" -ex "print _Py_tss_tstate" \
    --args "$program" "$1" 2>&1) || true
  if grep -q "received signal" <<<"$out"; then
    if grep -q "life::release" <<<"$out" && grep -q '^\$1 = (PyThreadState \*) 0x0$' <<<"$out"; then
      echo released-without-a-thread-state
      sed -n '/received signal/,$p' <<<"$out" >&2
    else
      echo "$(grep -o 'received signal [A-Z]*' <<<"$out" | head -n 1 | cut -d ' ' -f 3) in CPython"
    fi
  elif grep -q "all checks passed" <<<"$out"; then
    echo clean
  else
    echo "ended otherwise"
  fi
}

status=0
for mode in --daemon-threads --stand-in; do
  endings=$(for _ in $(seq "$runs"); do one_run "$mode"; done | sort | uniq -c | sed 's/^ *//' | paste -sd ',' | sed 's/,/, /g')
  echo "lifetimes_test $mode, $runs runs: $endings"
  if grep -q released-without-a-thread-state <<<"$endings"; then status=1; fi
done
exit "$status"
