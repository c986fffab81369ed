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
mkdir -p "$work/repo/scripts" "$work/repo/build/release/QueryTool" "$work/bin" "$work/caller"
cp "$repository/scripts/run.sh" "$work/repo/scripts/run.sh"
printf '#!/usr/bin/env bash\necho "Installing: nothing"\n' >"$work/repo/scripts/setup.sh"
printf '#!/usr/bin/env bash\necho "ninja: no work to do."\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
ln -s "$yoq" "$work/repo/build/release/QueryTool/yoq"
printf 'Q: 1+2\n' >"$work/caller/in.yoq"

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

run() {
  (cd "$work/caller" && env -u ZLN_ROOT PATH="$work/bin:$PATH" bash ../repo/scripts/run.sh "$@" >stdout 2>stderr)
}

# Input and output named relative to the caller's folder; only the answers reach standard output.
run in.yoq -o out.yoq
status=$?
[ "$status" -eq 0 ] || fail "in.yoq -o out.yoq exited with $status: $(cat "$work/caller/stderr")"
[ "$(cat "$work/caller/out.yoq" 2>/dev/null)" = "$(printf 'Q: 1+2\nA: 3')" ] || fail "out.yoq is not in the caller's folder or wrong"
[ -s "$work/caller/stdout" ] && fail "standard output holds more than answers: $(cat "$work/caller/stdout")"

# A missing input: the other file is answered, the error is told, the status is not 0.
run missing.yoq in.yoq
status=$?
[ "$status" -ne 0 ] || fail "a missing input file exited with 0"
[ "$(cat "$work/caller/stdout")" = "$(printf 'Q: 1+2\nA: 3')" ] || fail "the readable file was not answered: $(cat "$work/caller/stdout")"
grep -q "missing.yoq" "$work/caller/stderr" || fail "no error line names missing.yoq"

# The default system root lies in the build folder, whatever the caller's folder.
[ -d "$work/repo/build/release/root" ] || fail "the default system root was not made in the build folder"

exit $((failures != 0))
