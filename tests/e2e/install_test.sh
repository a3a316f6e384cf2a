#!/usr/bin/env bash
# An installed quarvel stands on its own: `cmake --install` puts the program and the files that
# travel with it into a prefix, and the installed program converts Markdown and PDF files with
# the source and build trees out of its reach (hidden under empty mounts when a mount namespace
# can be had). In the module's place, nothing, a FIFO or a file that is no module gives a clear
# internal_error at once, and every call that needs no PDF reader still works.
#
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail

cmake="$1"
build=$(realpath "$2")
source=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

failures=0
report() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# Runs the program of a prefix from a scratch folder with a scratch home, into $work/out; a hang
# is stopped after 20 seconds and reported as such.
run() {
  local program="$1"
  shift
  rm -rf "$work/out"
  set +e
  (cd "$work/cwd" && timeout 20 env -i PATH=/usr/bin:/bin HOME="$work/home" "$program" "$@") \
    >"$work/stdout" 2>/dev/null
  status=$?
  set -e
  [ "$status" -ne 124 ] || report "$* did not finish within 20 seconds"
  out=$(cat "$work/stdout")
}

expect_status() {
  [ "$status" -eq "$1" ] || report "exit status $status, expected $1: $out"
}

expect_out_has() {
  case "$out" in
    *"$1"*) ;;
    *) report "envelope lacks '$1': $out" ;;
  esac
}

mkdir -p "$work/cwd" "$work/home" "$work/inputs"
cp "$source/examples/sample.md" "$work/inputs/notes.md"
# flate.pdf is read through the PDF reader module; text.pdf by the program alone.
cp "$source/tests/fixtures/pdf/synthetic/flate.pdf" "$source/tests/fixtures/pdf/synthetic/text.pdf" \
  "$work/inputs/"
lock_sha256=$(sha256sum "$source/dependencies.lock" | cut -d' ' -f1)

case_name=install
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
layout=$(cd "$prefix" && find . -type f -o -type l | sort)
expected_layout="./bin/quarvel
./lib/quarvel/quarvel_pdf_reader.so
./share/quarvel/dependencies.lock"
[ "$layout" = "$expected_layout" ] || report "installed files:
$layout
expected:
$expected_layout"
cmp -s "$source/dependencies.lock" "$prefix/share/quarvel/dependencies.lock" ||
  report "the installed lock differs from the source tree's"

# No path of the source or build tree is left in what the installed files hold when loaded
# (debug information names the sources; a source file's name, as assert keeps it, is no place
# the program looks).
case_name=no_tree_paths
for file in bin/quarvel lib/quarvel/quarvel_pdf_reader.so; do
  strip -o "$work/stripped" "$prefix/$file"
  found=$(strings -n 6 "$work/stripped" | grep -F -e "$build" -e "$source" |
    grep -Ev '\.(c|cc|cpp|h|hh|hpp)$' || true)
  [ -z "$found" ] || report "$file holds: $found"
done

# Where the trees can be hidden, the installed program runs with empty folders mounted over
# them; elsewhere it runs with the trees in place, from a scratch folder.
hide=()
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  hide=(unshare -m)
elif unshare -rm true 2>/dev/null; then
  hide=(unshare -rm)
fi
case "$work/" in
  "$build"/* | "$source"/*) hide=() ;;
esac
if [ ${#hide[@]} -eq 0 ]; then
  echo "note: no mount namespace here; the source and build trees stay visible" >&2
fi

case_name=trees_hidden
cat >"$work/hidden.sh" <<'EOF'
# Mounts empty folders over the trees (the inner one first) and runs the installed program.
set -eu
build="$1" source="$2" work="$3"
for tree in "$build" "$source"; do
  if [ -d "$tree" ]; then mount -t tmpfs none "$tree"; fi
done
if [ -e "$build/src" ] || [ -e "$source/src" ]; then
  echo "the trees are not hidden" >"$work/stdout"
  exit 99
fi
cd "$work/cwd"
q="$work/prefix/bin/quarvel"
for args in "$work/inputs/notes.md --profile markdown_canonical" \
  "$work/inputs/flate.pdf --profile markdown_canonical"; do
  # shellcheck disable=SC2086
  env -i PATH=/usr/bin:/bin HOME="$work/home" "$q" convert $args --out "$work/out" --json
  echo
done >"$work/stdout" 2>/dev/null
EOF
set +e
if [ ${#hide[@]} -gt 0 ]; then
  "${hide[@]}" sh "$work/hidden.sh" "$build" "$source" "$work"
else
  sh "$work/hidden.sh" /nonexistent/build /nonexistent/source "$work"
fi
status=$?
set -e
out=$(cat "$work/stdout")
expect_status 0
[ "$(grep -c '^{"schema_version":"0.1.0","ok":true,"command":"convert",' <<<"$out")" -eq 2 ] ||
  report "expected two successful converts: $out"
for manifest in "$work"/out/.quarvel/*/cfg_*/manifest.json; do
  grep -Fq "\"dependency_lock_sha256\": \"$lock_sha256\"" "$manifest" ||
    report "$manifest does not record the installed lock's digest"
done

# A symbolic link to the installed program finds the installation's files.
case_name=linked_program
mkdir -p "$work/links"
ln -s "$prefix/bin/quarvel" "$work/links/quarvel"
run "$work/links/quarvel" convert "$work/inputs/flate.pdf" --profile markdown_canonical \
  --out "$work/out" --json
expect_status 0
expect_out_has '"ok":true'

# A broken module: the PDF that needs it gets an internal_error naming the module and why (the
# reason after the module's name), quickly; a PDF the program reads alone, Markdown and
# --version still work.
broken="$work/broken"
module="$broken/lib/quarvel/quarvel_pdf_reader.so"
for case_name in missing fifo not_elf; do
  rm -rf "$broken"
  cp -a "$prefix" "$broken"
  rm "$module"
  case "$case_name" in
    missing) message="PDF reader module not found at $broken/bin/quarvel_pdf_reader.so or $module; reinstall quarvel" ;;
    fifo)
      mkfifo "$module"
      message="PDF reader module $module cannot be loaded: it is not a regular file; reinstall quarvel"
      ;;
    not_elf)
      head -c 256 /dev/zero | tr '\0' x >"$module"
      message="PDF reader module $module cannot be loaded: "
      ;;
  esac
  for command in preflight convert; do
    started=$(date +%s%N)
    if [ "$command" = preflight ]; then
      run "$broken/bin/quarvel" preflight "$work/inputs/flate.pdf" --json
      prefix_text=""
    else
      run "$broken/bin/quarvel" convert "$work/inputs/flate.pdf" --profile markdown_canonical \
        --out "$work/out" --json
      prefix_text="PDF processing failed: "
    fi
    echo "$case_name $command: $(((($(date +%s%N) - started)) / 1000000)) ms" >&2
    expect_status 4
    expect_out_has "{\"schema_version\":\"0.1.0\",\"ok\":false,\"command\":\"$command\",\"error\":{\"code\":\"internal_error\",\"message\":\"$prefix_text$message"
  done
  [ "$case_name" != not_elf ] || expect_out_has "invalid ELF header"
  run "$broken/bin/quarvel" convert "$work/inputs/notes.md" --profile markdown_canonical \
    --out "$work/out" --json
  expect_status 0
  run "$broken/bin/quarvel" preflight "$work/inputs/text.pdf" --json
  expect_status 0
  run "$broken/bin/quarvel" --version --json
  expect_status 0
done

# Without its lock file an installed program builds no package, and says which file it missed.
case_name=missing_lock
rm -rf "$broken"
cp -a "$prefix" "$broken"
rm "$broken/share/quarvel/dependencies.lock"
run "$broken/bin/quarvel" convert "$work/inputs/notes.md" --profile markdown_canonical \
  --out "$work/out" --json
expect_status 4
expect_out_has "\"message\":\"read dependencies.lock failed for $broken/share/quarvel/dependencies.lock: No such file or directory (os error 2)\""
[ ! -e "$work/out/.quarvel" ] || [ -z "$(ls -A "$work/out/.quarvel")" ] ||
  report "a package was written without the lock"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "install: all cases pass"
