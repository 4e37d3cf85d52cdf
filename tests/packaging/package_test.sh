#!/usr/bin/env bash
# The Debian packages end to end, on this machine (as root, which CI is):
# build them with CPack from the release tree, install them, check the units
# with systemd-analyze, start both units under a private systemd, check the
# sockets' owner, mode and group and /health,
# reach the service through nginx configured with the shipped router snippet,
# then purge both packages and check that nothing of them is left.
#
#   tests/packaging/package_test.sh [BUILD_DIR]     (default: build)
#
# The private systemd needs a machine whose own PID 1 is not systemd, as in the
# project's containers and CI; the machine's own users, groups and /var/lib are
# changed while the test runs and restored by the purge.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
UI_PKG=vorn-assistance-ui
SERVER_PKG=vorn-assistance-server
SOCKETS=/run/vorn/vorn_assistance
WAIT_SECONDS=20

passed=0
failed=0
say() { printf '[package] %s\n' "$*"; }
pass() { passed=$((passed + 1)); say "ok: $*"; }
fail() { failed=$((failed + 1)); say "FAILED: $*"; }
check() {  # description, command...
  local what="$1"; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

if [ "$(id -u)" != 0 ]; then
  say "skipped: installing packages needs root (CI runs as root)"
  exit 0
fi
if [ -d /run/systemd/system ]; then
  say "skipped: systemd runs this machine; the test starts a systemd of its own and needs a container"
  exit 0
fi
for tool in dpkg cpack nginx curl setpriv unshare nsenter systemd-analyze /lib/systemd/systemd; do
  command -v "$tool" >/dev/null || { say "missing tool: $tool"; exit 1; }
done

SCRATCH=$(mktemp -d /tmp/vorn-package-test.XXXXXX)
chmod 0755 "$SCRATCH"
PIDS=()
STOP_SYSTEMD=:
stop_processes() {
  if [ -f "$SCRATCH/router/nginx.pid" ]; then kill -QUIT "$(cat "$SCRATCH/router/nginx.pid")" 2>/dev/null || true; fi
  for pid in "${PIDS[@]+"${PIDS[@]}"}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]+"${PIDS[@]}"}"; do wait "$pid" 2>/dev/null || true; done
  PIDS=()
  "$STOP_SYSTEMD"
}
purge_packages() {
  dpkg -P "$SERVER_PKG" "$UI_PKG" >"$SCRATCH/purge.log" 2>&1 || { cat "$SCRATCH/purge.log"; return 1; }
}
cleanup() {
  stop_processes
  if dpkg-query -W -f='${Status}' "$UI_PKG" 2>/dev/null | grep -q installed; then purge_packages || true; fi
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

expect_in() {  # description, extended regular expression, text: shows the text when it fails
  if grep -Eqi -- "$2" <<<"$3"; then pass "$1"; else fail "$1"; printf '%s\n' "$3" | head -20; fi
}

wait_until() {  # description, test command...: polls the condition up to WAIT_SECONDS
  local what="$1"; shift
  local deadline=$((SECONDS + WAIT_SECONDS))
  until "$@"; do
    if ((SECONDS >= deadline)); then fail "timed out waiting for $what"; return 1; fi
    sleep 0.05
  done
}

# --- 1. Build -----------------------------------------------------------------
scripts/package "$BUILD_DIR" >"$SCRATCH/debs"
mapfile -t debs <"$SCRATCH/debs"
UI_DEB=$(printf '%s\n' "${debs[@]}" | grep "/${UI_PKG}_")
SERVER_DEB=$(printf '%s\n' "${debs[@]}" | grep "/${SERVER_PKG}_")
say "built $(basename "$UI_DEB") and $(basename "$SERVER_DEB")"
VERSION=$(dpkg-deb -f "$UI_DEB" Version)
check "the package version is the program's" test "$("$BUILD_DIR/vorn_assistance_ui" --version)" = "vorn_assistance_ui $VERSION"
expect_in "dependencies come from the shared libraries" 'libboost-json.*libspdlog|libspdlog.*libboost-json' "$(dpkg-deb -f "$UI_DEB" Depends)"
expect_in "the backend package needs the web front's" "$UI_PKG \\(= $VERSION\\)" "$(dpkg-deb -f "$SERVER_DEB" Depends)"

# --- 2. Install ---------------------------------------------------------------
if dpkg-query -W -f='${Status}' "$UI_PKG" 2>/dev/null | grep -q installed; then
  say "removing an earlier installation first"; purge_packages
fi
dpkg -i "$UI_DEB" "$SERVER_DEB" >"$SCRATCH/install.log" 2>&1 || { cat "$SCRATCH/install.log"; exit 1; }
mapfile -t owned < <(dpkg -L "$UI_PKG" "$SERVER_PKG" | while read -r p; do [ -d "$p" ] || echo "$p"; done)
UNIT_DIR=$(dirname "$(printf '%s\n' "${owned[@]}" | grep '/vorn-assistance-ui.service$')")
check "the users are in the socket group" test "$(id -gn vorn-ui) $(id -gn vorn-server)" = "vorn vorn"
expect_in "the router's user shares the socket group" '(^| )vorn( |$)' "$(id -Gn www-data)"
check "the socket folder is root:vorn 2770" test "$(stat -c '%U:%G %a' "$SOCKETS")" = "root:vorn 2770"
expect_in "the settings files are conffiles" /etc/default/vorn-assistance-ui "$(dpkg-query -W -f='${Conffiles}' "$UI_PKG")"

# --- 3. The units, offline ------------------------------------------------------
for unit in vorn-assistance-ui vorn-assistance-server; do
  check "systemd-analyze verify $unit" systemd-analyze verify "$UNIT_DIR/$unit.service"
  # Exposure from 0.0 to 10.0 (the threshold is in tenths): 0.4 today, and dropping
  # hardening options must not let it rise above 2.0.
  if systemd-analyze security --offline=true --threshold=20 "$UNIT_DIR/$unit.service" >"$SCRATCH/security.txt" 2>&1; then
    pass "systemd-analyze security $unit: $(grep -o 'Overall exposure level.*' "$SCRATCH/security.txt")"
  else
    tail -3 "$SCRATCH/security.txt"; fail "systemd-analyze security $unit"
  fi
done
# The template is checked as one of its instances.
mkdir -p "$SCRATCH/instance"
ln -s "$UNIT_DIR/vorn-ui@.service" "$SCRATCH/instance/vorn-ui@1.service"
check "systemd-analyze verify vorn-ui@1" systemd-analyze verify "$SCRATCH/instance/vorn-ui@1.service"
expect_in "instance N listens on ui-N.sock" '^Environment=VORN_UI_SOCKET_NAME=ui-%i.sock$' "$(cat "$UNIT_DIR/vorn-ui@.service")"
expect_in "the stop timeout covers the drain" '^TimeoutStopSec=35s$' "$(cat "$UNIT_DIR/vorn-ui@.service" "$UNIT_DIR/vorn-assistance-ui.service")"

# --- 4. Start the units under a systemd of the test's own -------------------------
# systemd runs as PID 1 of fresh PID, mount, UTS, IPC and network namespaces, with
# its own /run and a unit path of just the installed units and empty stand-ins
# for the boot targets, so the units start exactly as shipped (user, group,
# environment, sandbox, system-call filter, readiness) without touching the
# machine's services. Commands that need the socket folder run inside its mounts.
SD=$SCRATCH/systemd
mkdir -p "$SD/units"
for target in sysinit basic shutdown vorn-test; do
  printf '[Unit]\nDescription=%s (package test stand-in)\nDefaultDependencies=no\n' "$target" >"$SD/units/$target.target"
done
printf '[Unit]\nDescription=System slice (package test stand-in)\nDefaultDependencies=no\n' >"$SD/units/system.slice"
for unit in vorn-assistance-ui vorn-assistance-server vorn-ui@; do
  ln -s "$UNIT_DIR/$unit.service" "$SD/units/"
  # No journal here: the programs' output goes to a file.
  mkdir -p "$SD/units/$unit.service.d"
  printf '[Service]\nStandardOutput=append:%s\nStandardError=inherit\n' "$SCRATCH/${unit/@/@%i}.log" >"$SD/units/$unit.service.d/log.conf"
done
find /sys/fs/cgroup -mindepth 1 -type d 2>/dev/null | sort >"$SD/cgroups-before"
unshare --pid --mount --uts --ipc --net --fork --propagation private -- \
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin SYSTEMD_UNIT_PATH="$SD/units" container=vorn-package-test \
  bash -c 'mount -t tmpfs -o mode=0755 tmpfs /run && exec /lib/systemd/systemd --system --unit=vorn-test.target' \
  >"$SD/systemd.log" 2>&1 &
UNSHARE_PID=$!
SD_PID=""
systemd_pid() { SD_PID=$(ps -o pid= --ppid "$UNSHARE_PID" | tr -d ' '); [ -n "$SD_PID" ]; }
# systemd answers only clients in its PID namespace.
inside() { nsenter -t "$SD_PID" -m -p -- "$@"; }
systemd_up() { [[ "$(inside systemctl is-system-running 2>/dev/null)" =~ ^(running|degraded)$ ]]; }
wait_until "systemd in its namespaces" systemd_pid
wait_until "systemd to boot" systemd_up || cat "$SD/systemd.log"
stop_systemd() {
  if [ -n "$SD_PID" ]; then
    # Stopped by systemd, so that it also removes the units' private /tmp folders.
    inside systemctl stop vorn-assistance-ui.service vorn-assistance-server.service 'vorn-ui@*.service' >/dev/null 2>&1 || true
    kill -KILL "$SD_PID" 2>/dev/null || true
  fi
  kill -KILL "$UNSHARE_PID" 2>/dev/null || true
  wait "$UNSHARE_PID" 2>/dev/null || true
  SD_PID=""
  # The cgroups that this systemd made, deepest first (empty once its processes are gone).
  find /sys/fs/cgroup -mindepth 1 -type d 2>/dev/null | sort | comm -13 "$SD/cgroups-before" - | sort -r |
    while read -r dir; do rmdir "$dir" 2>/dev/null || true; done
}
STOP_SYSTEMD=stop_systemd

inside systemd-tmpfiles --create vorn-assistance.conf
check "both units start and report ready" \
  inside timeout 60 systemctl start vorn-assistance-server.service vorn-assistance-ui.service
for unit in vorn-assistance-server vorn-assistance-ui; do
  inside systemctl is-active --quiet "$unit.service" || { cat "$SCRATCH/$unit.log" || true; inside systemctl status "$unit.service" || true; }
done

check "ui.sock is vorn-ui:vorn 660" test "$(inside stat -c '%U:%G %a' "$SOCKETS/ui.sock")" = "vorn-ui:vorn 660"
check "rpc.sock is vorn-server:vorn 660" test "$(inside stat -c '%U:%G %a' "$SOCKETS/rpc.sock")" = "vorn-server:vorn 660"
check "the backend keeps its database in its state folder" test -f /var/lib/vorn-assistance-server/vorn_assistance.db

as_user() {  # user, command...: inside the socket folder's mounts
  local user="$1"; shift
  inside setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups "$@"
}
health=$(as_user www-data curl -sS --max-time 10 --unix-socket "$SOCKETS/ui.sock" http://localhost/health || true)
expect_in "/health answers the router's user" "\"status\":\"ok\",\"version\":\"$VERSION\"" "$health"
check "other users cannot reach the socket" \
  bash -c "! nsenter -t $SD_PID -m -p -- setpriv --reuid=nobody --regid=nogroup --clear-groups curl -sS --max-time 10 --unix-socket '$SOCKETS/ui.sock' http://localhost/health 2>/dev/null"

# Two instances of the template beside the main unit, each on its own socket;
# a stop ends one cleanly (exit 0, its socket file gone) while the other serves.
check "instances 1 and 2 start and report ready" inside timeout 60 systemctl start vorn-ui@1.service vorn-ui@2.service
for n in 1 2; do
  check "ui-$n.sock is vorn-ui:vorn 660" test "$(inside stat -c '%U:%G %a' "$SOCKETS/ui-$n.sock")" = "vorn-ui:vorn 660"
  expect_in "instance $n answers on ui-$n.sock" '"status":"ok"' \
    "$(as_user www-data curl -sS --max-time 10 --unix-socket "$SOCKETS/ui-$n.sock" http://localhost/health || true)"
done
# A stop: SIGTERM to the main process, as systemd's stop begins. The drain
# itself is tested on the program; here only what comes before the program
# tells systemd it is stopping can be judged: this private systemd, on the
# machine's cgroup tree, cannot see a unit's processes and follows a stop or a
# STOPPING=1 with a SIGKILL at once. An ended instance is unloaded, so its log
# is the record of how it ended.
check "a stop of instance 1 is signalled" inside systemctl kill --kill-whom=main --signal=TERM vorn-ui@1.service
instance_ended() { ! inside systemctl is-active --quiet vorn-ui@1.service; }
wait_until "instance 1 to end" instance_ended && pass "instance 1 ended"
expect_in "instance 1 said it was stopping" 'stopping signal=15' "$(cat "$SCRATCH/vorn-ui@1.log")"
check "instance 1 removed its socket file" inside test ! -e "$SOCKETS/ui-1.sock"
expect_in "instance 2 still answers" '"status":"ok"' \
  "$(as_user www-data curl -sS --max-time 10 --unix-socket "$SOCKETS/ui-2.sock" http://localhost/health || true)"
check "a stop of instance 2 ends cleanly" inside timeout 60 systemctl stop vorn-ui@2.service

# --- 5. Through nginx with the shipped snippet ----------------------------------
SNIPPETS=$(dirname "$(printf '%s\n' "${owned[@]}" | grep '/vorn-assistance-http.conf$')")
ROUTER=$SCRATCH/router
mkdir -p "$ROUTER/tmp" "$ROUTER/logs"
write_router_conf() {  # the identity lines of the operator's server block
  cat >"$ROUTER/nginx.conf" <<CONF
user www-data;
daemon off;
pid $ROUTER/nginx.pid;
error_log $ROUTER/logs/error.log warn;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $ROUTER/tmp/body;
    proxy_temp_path $ROUTER/tmp/proxy;
    fastcgi_temp_path $ROUTER/tmp/fastcgi;
    uwsgi_temp_path $ROUTER/tmp/uwsgi;
    scgi_temp_path $ROUTER/tmp/scgi;
    include $SNIPPETS/vorn-assistance-http.conf;
    server {
        listen unix:$ROUTER/router.sock;
        server_name localhost;
$1
        include $SNIPPETS/vorn-assistance-locations.conf;
    }
}
CONF
}
write_router_conf ""
check "nginx refuses the snippet until the identity is decided" \
  bash -c "! nginx -t -q -p '$ROUTER' -c '$ROUTER/nginx.conf' -e '$ROUTER/logs/error.log' 2>/dev/null"
write_router_conf '        set $vorn_user alice;
        set $vorn_auth_method test;'
nginx -t -q -p "$ROUTER" -c "$ROUTER/nginx.conf" -e "$ROUTER/logs/error.log"
nsenter -t "$SD_PID" -m -- nginx -p "$ROUTER" -c "$ROUTER/nginx.conf" -e "$ROUTER/logs/error.log" &
PIDS+=("$!")
wait_until "the router" test -S "$ROUTER/router.sock" -a -s "$ROUTER/nginx.pid"

router() {  # curl arguments...: status line, headers and body through the router
  curl -sS -i --max-time 10 --unix-socket "$ROUTER/router.sock" "$@" || true
}
ping='{"jsonrpc":"2.0","id":1,"method":"system.ping","params":{}}'
expect_in "/health through the router" '"status":"ok"' "$(router http://localhost/vorn_assistance/ui/health)"
expect_in "the router forwards the base path" \
  '"base_path":"/vorn_assistance/ui"' "$(router http://localhost/vorn_assistance/ui/manifest)"
# /static/: revalidated against the installed binary's tag, which follows the
# binary through an upgrade (postinst runs again and writes the new tag).
TAG_FILE=/var/lib/vorn-assistance-ui/nginx/static-tag.conf
STATIC=http://localhost/vorn_assistance/ui/static/js/chat-app.js
binary_tag() { sha256sum /usr/bin/vorn_assistance_ui | cut -c1-20; }
static_headers() { router -o /dev/null -D - "$@" "$STATIC" | tr -d '\r'; }
served_tag() { static_headers | sed -n 's/^etag: "\([0-9a-f]*\)"$/\1/Ip'; }
check_static_cache() {  # the tag that nginx serves now
  local tag="$1" headers
  headers=$(static_headers)
  expect_in "the package wrote the binary's tag for the router" "default $tag;" "$(cat "$TAG_FILE")"
  expect_in "static files are revalidated" '^cache-control: no-cache$' "$headers"
  expect_in "static files carry the binary's tag" "^etag: \"$tag\"$" "$headers"
  for held in "\"$tag\"" "W/\"$tag\""; do
    expect_in "If-None-Match: $held gets 304 from the router" '^HTTP/1.1 304' "$(static_headers -H "If-None-Match: $held")"
  done
}
check_static_cache "$(binary_tag)"
first_tag=$(binary_tag)
expect_in "another tag gets the whole file" '^HTTP/1.1 200' "$(static_headers -H 'If-None-Match: "0123456789abcdef0123"')"
expect_in "text is compressed" '^content-encoding: gzip' "$(static_headers -H 'Accept-Encoding: gzip')"
# An upgrade: another binary, then the package's postinst, as dpkg runs it, and nginx reloaded.
cp /usr/bin/vorn_assistance_ui "$SCRATCH/upgraded" && printf 'x' >>"$SCRATCH/upgraded"
mv -f "$SCRATCH/upgraded" /usr/bin/vorn_assistance_ui
if /var/lib/dpkg/info/$UI_PKG.postinst configure "$VERSION" >"$SCRATCH/postinst.log" 2>&1; then
  pass "postinst runs again on an upgrade"
else
  cat "$SCRATCH/postinst.log"; fail "postinst runs again on an upgrade"
fi
# A reload starts new workers while the old ones finish what they hold and may
# still accept for a moment: wait until every old worker has left.
old_workers=$(pgrep -P "$(cat "$ROUTER/nginx.pid")" | tr '\n' ' ')
kill -HUP "$(cat "$ROUTER/nginx.pid")"
old_workers_gone() { local pid; for pid in $old_workers; do kill -0 "$pid" 2>/dev/null && return 1; done; return 0; }
wait_until "the router's old workers to leave" old_workers_gone
new_tag=$(binary_tag)
check "an upgraded binary has another tag" test "$new_tag" != "$first_tag"
expect_in "the package wrote the new binary's own tag" "default $(/usr/bin/vorn_assistance_ui --static-tag);" "$(cat "$TAG_FILE")"
# The old process still answers (nothing restarted it: this postinst saw no
# systemd): its files reach the browser unlabelled and not to be stored,
# never under the new tag.
old_headers=$(static_headers)
expect_in "the old process's file names its own tag" "^x-vorn-static-tag: $first_tag$" "$old_headers"
expect_in "the old process's file is not to be stored" '^cache-control: no-store$' "$old_headers"
if grep -qi '^etag:' <<<"$old_headers"; then fail "the old process's file carries no tag"; else pass "the old process's file carries no tag"; fi
check "the upgraded service starts" inside timeout 60 systemctl restart vorn-assistance-ui.service
tag_served() { [ "$(served_tag)" = "$1" ]; }
wait_until "the new binary's files under the new tag" tag_served "$new_tag" && pass "the router serves the new tag for the new binary's files"
check_static_cache "$new_tag"
expect_in "the previous binary's tag gets the whole file" '^HTTP/1.1 200' \
  "$(static_headers -H "If-None-Match: \"$first_tag\"")"
# The backend names the caller it was given: the router's "alice" (no such user
# in an empty database), never the identity that the client claims.
for path in ui/rpc rpc/rpc; do
  expect_in "JSON-RPC on /vorn_assistance/$path reaches the backend as the router's user" '"unknown user: alice"' \
    "$(router -H 'X-Vorn-User: mallory' -H 'Content-Type: application/json' --data "$ping" \
      "http://localhost/vorn_assistance/$path")"
done
# A WebSocket upgrade reaches the service with the router's user, whom it then
# looks up (and cannot resolve in the empty database); one from a foreign page
# is refused by the router itself.
upgrade=(-H 'Connection: Upgrade' -H 'Upgrade: websocket' -H 'Sec-WebSocket-Version: 13'
         -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' http://localhost/vorn_assistance/ui/ws/user/1)
expect_in "a WebSocket upgrade reaches the service with the router's user" 'cannot resolve identity' "$(router "${upgrade[@]}")"
expect_in "a WebSocket from another site is refused by the router" '<title>403 Forbidden</title>' \
  "$(router -H 'Origin: http://elsewhere.example' "${upgrade[@]}")"
expect_in "a cross-site POST is refused" '^HTTP/1.1 403' "$(router -H 'Origin: http://elsewhere.example' \
  -H 'Content-Type: application/json' --data "$ping" http://localhost/vorn_assistance/ui/rpc)"

# --- 6. Stop, purge, and nothing left ------------------------------------------
stop_processes
purge_packages
left=()
for path in "${owned[@]}"; do [ -e "$path" ] && left+=("$path"); done
for path in /run/vorn /var/lib/vorn-assistance-server /var/lib/vorn-assistance-ui /etc/default/vorn-assistance-ui /etc/default/vorn-assistance-server; do
  [ -e "$path" ] && left+=("$path")
done
while IFS= read -r path; do left+=("$path"); done < <(find /etc/systemd /var/lib/systemd -name '*vorn-assistance*' 2>/dev/null)
check "purge leaves no file behind${left[*]:+: ${left[*]}}" test ${#left[@]} = 0
check "purge removes the users and the group" \
  bash -c '! getent passwd vorn-ui >/dev/null && ! getent passwd vorn-server >/dev/null && ! getent group vorn >/dev/null'
check "the router's user leaves the group" bash -c '! id -Gn www-data | grep -qw vorn'

echo "package: $passed passed, $failed failed"
[ "$failed" = 0 ]
