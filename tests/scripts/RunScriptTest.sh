#!/usr/bin/env bash
# scripts/run.sh as a user calls it: from another folder, with relative file names. It runs on a
# copy of the script in a folder laid out like the repository, whose set-up and build steps are
# stand-ins that chatter on standard output as the real ones do, so that nothing is built here.
# Usage: RunScriptTest.sh REPOSITORY YOQ
set -uo pipefail
repository="$1"
yoq="$2"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo/scripts" "$work/repo/build/release/QueryTool" "$work/repo/build/release/tests/support/Road" \
  "$work/bin" "$work/caller"
cp "$repository/scripts/run.sh" "$work/repo/scripts/run.sh"
printf '#!/usr/bin/env bash\necho "Installing: nothing"\n' >"$work/repo/scripts/setup.sh"
printf '#!/usr/bin/env bash\necho "ninja: no work to do."\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
ln -s "$yoq" "$work/repo/build/release/QueryTool/yoq"
# The demonstration's stand-in tells what it was started with.
printf '#!/usr/bin/env bash\necho "demo $*"\n' >"$work/repo/build/release/tests/support/Road/ZLNRoadDemo"
chmod +x "$work/repo/build/release/tests/support/Road/ZLNRoadDemo"
printf 'Q: 1+2\n' >"$work/caller/in.yoq"

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

run() {
  (cd "$work/caller" && env -u ZLN_ROOT PATH="$work/bin:$PATH" bash ../repo/scripts/run.sh "$@" >stdout 2>stderr)
}

# Without arguments: the demonstration, its root in the build folder.
run
status=$?
[ "$status" -eq 0 ] || fail "the demonstration exited with $status: $(cat "$work/caller/stderr")"
[ "$(cat "$work/caller/stdout")" = "demo $work/repo/build/demo/root" ] || fail "the demonstration was not started on build/demo/root: $(cat "$work/caller/stdout")"

# Anything but "yoq" first is a usage error.
run in.yoq
status=$?
[ "$status" -eq 2 ] || fail "an unknown first argument exited with $status"
grep -q "usage: bash scripts/run.sh" "$work/caller/stderr" || fail "no usage line for an unknown first argument"

# Input and output named relative to the caller's folder; only the answers reach standard output.
run yoq in.yoq -o out.yoq
status=$?
[ "$status" -eq 0 ] || fail "in.yoq -o out.yoq exited with $status: $(cat "$work/caller/stderr")"
[ "$(cat "$work/caller/out.yoq" 2>/dev/null)" = "$(printf 'Q: 1+2\nA: 3')" ] || fail "out.yoq is not in the caller's folder or wrong"
[ -s "$work/caller/stdout" ] && fail "standard output holds more than answers: $(cat "$work/caller/stdout")"

# A missing input: the other file is answered, the error is told, the status is not 0.
run yoq missing.yoq in.yoq
status=$?
[ "$status" -ne 0 ] || fail "a missing input file exited with 0"
[ "$(cat "$work/caller/stdout")" = "$(printf 'Q: 1+2\nA: 3')" ] || fail "the readable file was not answered: $(cat "$work/caller/stdout")"
grep -q "missing.yoq" "$work/caller/stderr" || fail "no error line names missing.yoq"

# The default system root lies in the build folder, whatever the caller's folder.
[ -d "$work/repo/build/release/root" ] || fail "the default system root was not made in the build folder"

# With the default root the questions read this machine; a given root is read as the machine.
printf 'Q: name of operating system\n' >"$work/caller/os.yoq"
real="$(cd "$work/caller" && env -u ZLN_ROOT -u ZLN_MACHINE_ROOT "$yoq" os.yoq 2>/dev/null)"
run yoq os.yoq
[ "$(cat "$work/caller/stdout")" = "$real" ] || fail "the tour's root did not read this machine: $(cat "$work/caller/stdout") instead of $real"
mkdir -p "$work/fixture/etc"
printf 'NAME="Fixture OS"\nID=fixture\nVERSION_ID="9"\n' >"$work/fixture/etc/os-release"
(cd "$work/caller" && env -u ZLN_MACHINE_ROOT ZLN_ROOT="$work/fixture" PATH="$work/bin:$PATH" bash ../repo/scripts/run.sh yoq os.yoq >stdout 2>stderr)
grep -qx "A: Fixture OS" "$work/caller/stdout" || fail "a given root was not read as the machine: $(cat "$work/caller/stdout")"

exit $((failures != 0))
