#!/usr/bin/env bash
# The decisions of scripts/install-deps, without touching the machine: dpkg-query, apt-cache,
# apt-get, id and sudo are stubs on PATH that answer from a small package database per case and
# record every call.
#
# Usage: install_deps_test.sh REPO_ROOT
set -euo pipefail

script="$1/scripts/install-deps"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

stubs="$work/bin"
mkdir -p "$stubs"

# installed: "name version" lines; available: "name version" lines (what madison lists);
# depends: "name version|Depends field" lines; calls: one line per stub call.
cat >"$stubs/dpkg-query" <<'EOF'
#!/usr/bin/env bash
echo "dpkg-query $*" >>"$STUB_STATE/calls"
name="${!#}"
version=$(awk -v p="$name" '$1 == p { print $2 }' "$STUB_STATE/installed")
if [ -z "$version" ]; then
  echo "dpkg-query: no packages found matching $name" >&2
  exit 1
fi
printf 'install ok installed\t%s' "$version"
EOF

cat >"$stubs/apt-cache" <<'EOF'
#!/usr/bin/env bash
echo "apt-cache $*" >>"$STUB_STATE/calls"
case "$1" in
  madison)
    awk -v p="$2" '$1 == p { printf " %s | %s | http://deb.example/debian bookworm/main amd64 Packages\n", $1, $2 }' \
      "$STUB_STATE/available"
    ;;
  show)
    wanted="${!#}"
    awk -F'|' -v s="$wanted" '{ split($1, k, " "); if (k[1] "=" k[2] == s) { print "Package: " k[1]; print "Version: " k[2]; print "Depends: " $2 } }' \
      "$STUB_STATE/depends"
    ;;
esac
EOF

cat >"$stubs/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$STUB_STATE/calls"
[ "${STUB_APT_FAILS:-}" = 1 ] && exit 100
exit 0
EOF

cat >"$stubs/id" <<'EOF'
#!/usr/bin/env bash
echo "${STUB_UID:-0}"
EOF

cat >"$stubs/sudo" <<'EOF'
#!/usr/bin/env bash
echo "sudo $1" >>"$STUB_STATE/calls"
exec "$@"
EOF

cat >"$stubs/node" <<'EOF'
#!/usr/bin/env bash
exit 0
EOF

# The package manager's lock files: dpkg's front-end lock is the case's STUB_LOCK_FILE when set;
# the machine's own lock files are never looked at.
cat >"$stubs/stat" <<'EOF'
#!/usr/bin/env bash
file="${!#}"
if [ "$file" = /var/lib/dpkg/lock-frontend ] && [ -n "${STUB_LOCK_FILE:-}" ]; then
  exec /usr/bin/stat -L -c '%d %i' "$STUB_LOCK_FILE"
fi
exit 1
EOF

# Waiting for the lock: the holder of a case lets it go at the first wait.
cat >"$stubs/sleep" <<'EOF'
#!/usr/bin/env bash
echo "sleep $*" >>"$STUB_STATE/calls"
: >"$STUB_STATE/release"
exec /bin/sleep 0.1
EOF
chmod +x "$stubs"/*

failures=0
report() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# A case: the lock, the installed and available packages, exact dependencies; then the run.
tools_installed="cmake 3.25.1-1
ninja-build 1.11.1-1
g++ 4:12.2.0-3
pkg-config 1.8.1-1"

setup() {
  case_name="$1"
  state="$work/$case_name"
  mkdir -p "$state"
  : >"$state/calls"
  printf '%s\n' "$tools_installed" >"$state/installed"
  : >"$state/available"
  : >"$state/depends"
}

run() {
  set +e
  (cd "$work" && env PATH="$stubs:$PATH" STUB_STATE="$state" bash "$script" "$state/lock") \
    >"$state/out" 2>"$state/err"
  status=$?
  set -e
  apt_calls=$(grep -E '^(apt-get|sudo)' "$state/calls" || true)
}

expect_status() {
  [ "$status" -eq "$1" ] || report "exit status $status, expected $1; stderr: $(cat "$state/err")"
}

expect_apt_calls() {
  [ "$apt_calls" = "$1" ] || report "apt calls:
$apt_calls
expected:
$1"
}

expect_err_has() {
  grep -Fq -- "$1" "$state/err" || report "stderr lacks '$1': $(cat "$state/err")"
}

lock="deb zlib1g-dev 1:1.2.13.dfsg-1+deb12u1 amd64
deb libssl-dev 3.0.19-1~deb12u2 amd64
deb libfribidi-dev 1.0.8-2.1 amd64"

# Every package at its locked version: nothing runs, not even an index update.
setup at_locked_versions
printf '%s\n' "$lock" >"$state/lock"
cat >>"$state/installed" <<'EOF'
zlib1g-dev 1:1.2.13.dfsg-1+deb12u1
libssl-dev 3.0.19-1~deb12u2
libfribidi-dev 1.0.8-2.1
EOF
run
expect_status 0
expect_apt_calls ""
if grep -q "^apt-cache" "$state/calls"; then report "apt-cache was asked"; fi

# An older zlib1g-dev (a fresh image): updated to the locked version, with the runtime library
# it requires at that exact version; the package at its locked version is not named even though
# its version is no longer offered.
setup older_installed
printf '%s\n' "$lock" >"$state/lock"
cat >>"$state/installed" <<'EOF'
zlib1g-dev 1:1.2.13.dfsg-1
zlib1g 1:1.2.13.dfsg-1
libssl-dev 3.0.19-1~deb12u2
libfribidi-dev 1.0.8-2.1
EOF
cat >"$state/available" <<'EOF'
zlib1g-dev 1:1.2.13.dfsg-1+deb12u1
zlib1g-dev 1:1.2.13.dfsg-1
libssl-dev 3.0.22-1~deb12u2
EOF
echo "zlib1g-dev 1:1.2.13.dfsg-1+deb12u1|zlib1g (= 1:1.2.13.dfsg-1+deb12u1), libc6-dev | libc-dev" \
  >"$state/depends"
run
expect_status 0
expect_apt_calls "apt-get -o DPkg::Lock::Timeout=600 update -qq
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends --allow-downgrades zlib1g-dev=1:1.2.13.dfsg-1+deb12u1 zlib1g=1:1.2.13.dfsg-1+deb12u1"
expect_err_has "installing zlib1g-dev=1:1.2.13.dfsg-1+deb12u1"

# A missing locked package and a missing tool: both installed, the tool at any version; a newer
# installed package is brought back to the lock; an exact dependency already in place is not
# named again.
setup missing_and_newer
printf '%s\n' "$lock" >"$state/lock"
grep -v '^ninja-build' "$state/installed" >"$state/installed.new"
mv "$state/installed.new" "$state/installed"
cat >>"$state/installed" <<'EOF'
zlib1g-dev 1:1.2.14-1
zlib1g 1:1.2.13.dfsg-1+deb12u1
libssl-dev 3.0.19-1~deb12u2
EOF
cat >"$state/available" <<'EOF'
zlib1g-dev 1:1.2.13.dfsg-1+deb12u1
libfribidi-dev 1.0.8-2.1
EOF
cat >"$state/depends" <<'EOF'
zlib1g-dev 1:1.2.13.dfsg-1+deb12u1|zlib1g (= 1:1.2.13.dfsg-1+deb12u1), libc6-dev | libc-dev
libfribidi-dev 1.0.8-2.1|libfribidi0 (= 1.0.8-2.1)
EOF
run
expect_status 0
expect_apt_calls "apt-get -o DPkg::Lock::Timeout=600 update -qq
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends --allow-downgrades ninja-build zlib1g-dev=1:1.2.13.dfsg-1+deb12u1 libfribidi-dev=1.0.8-2.1 libfribidi0=1.0.8-2.1"

# A locked version the sources no longer offer: a clear stop naming the package, the locked
# and the offered versions and the way to move the pin; nothing is installed, not even the
# package that could be.
setup locked_version_gone
printf '%s\n' "$lock" >"$state/lock"
cat >>"$state/installed" <<'EOF'
zlib1g-dev 1:1.2.13.dfsg-1
libfribidi-dev 1.0.8-2.1
EOF
cat >"$state/available" <<'EOF'
zlib1g-dev 1:1.2.13.dfsg-1+deb12u1
libssl-dev 3.0.22-1~deb12u2
libssl-dev 3.0.20-1~deb12u2
EOF
run
expect_status 1
expect_apt_calls "apt-get -o DPkg::Lock::Timeout=600 update -qq"
expect_err_has "libssl-dev: locked 3.0.19-1~deb12u2, available: 3.0.22-1~deb12u2, 3.0.20-1~deb12u2"
expect_err_has "scripts/update-dependency-lock"
if grep -q "zlib1g-dev" "$state/err"; then report "an available package was reported"; fi

# A locked package the sources do not know at all.
setup unknown_package
echo "deb libnothing-dev 1.0 amd64" >"$state/lock"
run
expect_status 1
expect_err_has "libnothing-dev: locked 1.0, available: none"

# Not root: the changes run through sudo, the queries do not.
setup through_sudo
echo "deb zlib1g-dev 1:1.2.13.dfsg-1+deb12u1 amd64" >"$state/lock"
echo "zlib1g-dev 1:1.2.13.dfsg-1+deb12u1" >"$state/available"
STUB_UID=1000 run
expect_status 0
expect_apt_calls "sudo env
apt-get -o DPkg::Lock::Timeout=600 update -qq
sudo env
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends --allow-downgrades zlib1g-dev=1:1.2.13.dfsg-1+deb12u1"

# Another package manager holds dpkg's lock: the script says so and waits for it, then goes on.
setup lock_held
echo "deb zlib1g-dev 1:1.2.13.dfsg-1+deb12u1 amd64" >"$state/lock"
echo "zlib1g-dev 1:1.2.13.dfsg-1+deb12u1" >"$state/available"
: >"$state/dpkg-lock"
flock "$state/dpkg-lock" bash -c "until [ -e '$state/release' ]; do /bin/sleep 0.05; done" &
holder=$!
# The holder has the lock once /proc/locks lists the file.
lock_key=$(/usr/bin/stat -c %i "$state/dpkg-lock")
until grep -q ":$lock_key " /proc/locks; do /bin/sleep 0.05; done
STUB_LOCK_FILE="$state/dpkg-lock" run
: >"$state/release"
wait "$holder"
expect_status 0
expect_err_has "another package manager (apt, unattended-upgrades) is running; waiting up to 10 minutes"
grep -q '^sleep ' "$state/calls" || report "the script did not wait"
expect_apt_calls "apt-get -o DPkg::Lock::Timeout=600 update -qq
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends --allow-downgrades zlib1g-dev=1:1.2.13.dfsg-1+deb12u1"

# A failing apt-get fails the script.
setup apt_fails
echo "deb zlib1g-dev 1:1.2.13.dfsg-1+deb12u1 amd64" >"$state/lock"
echo "zlib1g-dev 1:1.2.13.dfsg-1+deb12u1" >"$state/available"
STUB_APT_FAILS=1 run
[ "$status" -ne 0 ] || report "a failing apt-get was ignored"

# A malformed lock line is refused before anything runs.
setup malformed_lock
printf 'deb zlib1g-dev\n' >"$state/lock"
run
expect_status 1
expect_apt_calls ""
expect_err_has "malformed line"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "install-deps: all cases pass"
