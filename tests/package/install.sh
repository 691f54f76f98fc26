#!/usr/bin/env bash
# Installs the built Debian packages with dpkg -i (as root), uses the program
# as an unprivileged user on a generated tree (first start, scan, the JSON of
# the duplicate groups), checks the systemd user units and the service's
# address file, and removes the packages again, whatever happened.
#   tests/package/install.sh build/release
set -euo pipefail
dir=$(realpath "${1:-build/release}")
[ "$(id -u)" -eq 0 ] || { echo "install.sh: run as root (dpkg -i)" >&2; exit 2; }
headless=$(ls "$dir"/dorvane_*.deb)
desktop=$(ls "$dir"/dorvane-desktop_*.deb)
user=dorvane-pkgtest
work=$(mktemp -d)
chmod 755 "$work"
service_pid=

cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  dpkg -r dorvane-desktop dorvane >/dev/null 2>&1 || true
  userdel -r "$user" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

as_user() { runuser -u "$user" -- env -i HOME="/home/$user" PATH=/usr/bin:/bin "$@"; }

echo "-- dpkg -i the headless package alone: no GTK or WebKitGTK needed"
dpkg -i "$headless" >/dev/null
if ldd /usr/bin/dorvane | grep -Ei 'gtk|webkit'; then
  echo "FAIL: /usr/bin/dorvane links a desktop library" >&2; exit 1
fi
version=$(dpkg-query -W -f='${Version}' dorvane)
[ "$(dorvane --version)" = "dorvane $version" ] || { echo "FAIL: --version says $(dorvane --version), the package $version" >&2; exit 1; }

echo "-- dpkg -i the desktop package (its dependencies are installed on the test machine)"
dpkg -i "$desktop" >/dev/null
[ -x /usr/libexec/dorvane/dorvane-window ]
desktop-file-validate /usr/share/applications/org.dorvane.Dorvane.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.dorvane.Dorvane.metainfo.xml >/dev/null
grep -q "release version=\"$version\"" /usr/share/metainfo/org.dorvane.Dorvane.metainfo.xml
for page in dorvane dorvane-scan dorvane-dupes dorvane-compare dorvane-search dorvane-sizes dorvane-quarantine; do
  [ -f /usr/share/man/man1/$page.1.gz ] || { echo "FAIL: no man page $page" >&2; exit 1; }
done

echo "-- as an unprivileged user: first start, scan, dupes --format json"
useradd --create-home --shell /bin/sh "$user"
root=/home/$user/media
as_user mkdir -p "$root/a" "$root/b/c"
as_user sh -c "head -c 5000 /dev/urandom > '$root/a/one.mp4'; cp '$root/a/one.mp4' '$root/b/one.mp4'; cp '$root/a/one.mp4' '$root/b/c/x.mp4'
               head -c 3000 /dev/urandom > '$root/a/two.mov'; cp '$root/a/two.mov' '$root/b/two.mov'
               head -c 4000 /dev/urandom > '$root/a/alone.mp4'"
as_user dorvane scan --db "$root/Dorvane.db" >/dev/null
config=/home/$user/.config/dorvane/dorvane.yaml
[ -f "$config" ] || { echo "FAIL: no configuration at $config" >&2; exit 1; }
[ "$(stat -c %U "$config")" = "$user" ]
as_user dorvane dupes --db "$root/Dorvane.db" --format json > "$work/groups.json"
node -e '
  const groups = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  const root = process.argv[2] + "/";
  const got = groups.map((g) => g.files.map((f) => f.path.replace(root, "")).sort()).sort();
  const want = [["a/one.mp4", "b/c/x.mp4", "b/one.mp4"], ["a/two.mov", "b/two.mov"]];
  if (JSON.stringify(got) !== JSON.stringify(want)) {
    console.error("FAIL: groups", JSON.stringify(got)); process.exit(1);
  }' "$work/groups.json" "$root"

echo "-- systemd user units"
verify=(systemd-analyze verify)
command -v man >/dev/null || verify+=(--man=no)
"${verify[@]}" /usr/lib/systemd/user/dorvane.service /usr/lib/systemd/user/dorvane-rescan.service \
  /usr/lib/systemd/user/dorvane-rescan.timer
# The service's command line, as systemd runs it for the user: %t is the
# user's runtime folder, which RuntimeDirectory= creates.
runtime=$work/runtime
install -d -m 700 -o "$user" "$runtime" "$runtime/dorvane"
exec_start=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/user/dorvane.service)
exec_start=${exec_start//%t/$runtime}
# The fixed port may be taken on a shared test machine: the test uses another.
exec_start=${exec_start/--port 8737/--port 0}
# setpriv runs the command in its own process (runuser would stay between and
# keep the signal from it).
setpriv --reuid="$user" --regid="$user" --init-groups \
  env -i HOME="/home/$user" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" \
  $exec_start > "$work/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 100); do [ -s "$runtime/dorvane/address" ] && break; sleep 0.1; done
address=$(cat "$runtime/dorvane/address")
[[ $address =~ ^http://127\.0\.0\.1:[0-9]+/\?token=[0-9a-f]+$ ]] || { echo "FAIL: address '$address'" >&2; exit 1; }
[ "$(stat -c %a "$runtime/dorvane/address")" = 600 ]
grep -qF "Dorvane is running at $address" "$work/service.out"
curl -fsS -o /dev/null "$address" 2>/dev/null || wget -q -O /dev/null "$address" 2>/dev/null || \
  node -e 'require("http").get(process.argv[1], (r) => process.exit(r.statusCode === 200 ? 0 : 1)).on("error", () => process.exit(1))' "$address"
# SIGHUP ends browser mode as SIGTERM does.
kill -HUP "$service_pid"
wait "$service_pid" || { echo "FAIL: exit $? after SIGHUP" >&2; exit 1; }
service_pid=

echo "-- dpkg -r"
dpkg -r dorvane-desktop dorvane >/dev/null
[ ! -e /usr/bin/dorvane ]
echo "package test passed"
