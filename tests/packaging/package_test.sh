#!/usr/bin/env bash
# The Debian packages end to end, on this machine (as root, which CI is):
# build them with CPack from the release tree, install them, check the units
# with systemd-analyze, start both programs as their units would (user, group,
# environment, umask), check the sockets' owner, mode and group and /health,
# reach the service through nginx configured with the shipped router snippet,
# then purge both packages and check that nothing of them is left.
#
#   tests/packaging/package_test.sh [BUILD_DIR]     (default: build)
#
# Without systemd as PID 1 (containers, CI) systemd cannot start the units;
# the programs are then started from the unit files' own settings.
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
for tool in dpkg cpack nginx curl setpriv; do
  command -v "$tool" >/dev/null || { say "missing tool: $tool"; exit 1; }
done

SCRATCH=$(mktemp -d /tmp/vorn-package-test.XXXXXX)
chmod 0755 "$SCRATCH"
PIDS=()
purge_packages() {
  dpkg -P "$SERVER_PKG" "$UI_PKG" >"$SCRATCH/purge.log" 2>&1 || { cat "$SCRATCH/purge.log"; return 1; }
}
cleanup() {
  for pid in "${PIDS[@]+"${PIDS[@]}"}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]+"${PIDS[@]}"}"; do wait "$pid" 2>/dev/null || true; done
  PIDS=()
  if dpkg-query -W -f='${Status}' "$UI_PKG" 2>/dev/null | grep -q installed; then purge_packages || true; fi
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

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
check "dependencies come from the shared libraries" grep -q 'libboost-json' <<<"$(dpkg-deb -f "$UI_DEB" Depends)"
check "the backend package needs the web front's" grep -q "$UI_PKG (= $VERSION)" <<<"$(dpkg-deb -f "$SERVER_DEB" Depends)"

# --- 2. Install ---------------------------------------------------------------
if dpkg-query -W -f='${Status}' "$UI_PKG" 2>/dev/null | grep -q installed; then
  say "removing an earlier installation first"; purge_packages
fi
dpkg -i "$UI_DEB" "$SERVER_DEB" >"$SCRATCH/install.log" 2>&1 || { cat "$SCRATCH/install.log"; exit 1; }
mapfile -t owned < <(dpkg -L "$UI_PKG" "$SERVER_PKG" | while read -r p; do [ -d "$p" ] || echo "$p"; done)
UNIT_DIR=$(dirname "$(printf '%s\n' "${owned[@]}" | grep '/vorn-assistance-ui.service$')")
check "the users are in the socket group" test "$(id -gn vorn-ui) $(id -gn vorn-server)" = "vorn vorn"
check "the router's user shares the socket group" grep -qw vorn <<<"$(id -Gn www-data)"
check "the socket folder is root:vorn 2770" test "$(stat -c '%U:%G %a' "$SOCKETS")" = "root:vorn 2770"
check "the settings files are conffiles" grep -q /etc/default/vorn-assistance-ui <<<"$(dpkg-query -W -f='${Conffiles}' "$UI_PKG")"

# --- 3. The units, offline ------------------------------------------------------
if command -v systemd-analyze >/dev/null; then
  for unit in vorn-assistance-ui vorn-assistance-server; do
    check "systemd-analyze verify $unit" systemd-analyze verify "$UNIT_DIR/$unit.service"
    # Exposure 0-10 (shown as 0.0-10.0, threshold in tenths): hardening must keep it "OK" (< 2.5).
    if systemd-analyze security --offline=true --threshold=25 "$UNIT_DIR/$unit.service" >"$SCRATCH/security.txt" 2>&1; then
      pass "systemd-analyze security $unit: $(grep -o 'Overall exposure level.*' "$SCRATCH/security.txt")"
    else
      tail -3 "$SCRATCH/security.txt"; fail "systemd-analyze security $unit"
    fi
  done
else
  say "note: systemd-analyze is not installed; the units are checked only by running them below"
fi
if [ -d /run/systemd/system ]; then
  say "note: systemd is running; the programs are still started by hand so the test owns them"
fi

# --- 4. Start both programs as their units would --------------------------------
unit_values() {  # unit file, key: every value of that key, in order
  sed -n "s/^$2=//p" "$1"
}
# Runs the unit's ExecStart with its user, group, umask and environment.
start_like_unit() {  # unit name, log file
  local unit="$UNIT_DIR/$1.service" log="$2"
  local user group umask_value exec
  user=$(unit_values "$unit" User); group=$(unit_values "$unit" Group)
  umask_value=$(unit_values "$unit" UMask)
  exec=$(unit_values "$unit" ExecStart)
  local -a env=(PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/nonexistent "TMPDIR=$SCRATCH/tmp-$1")
  mkdir -p "$SCRATCH/tmp-$1"; chown "$user:$group" "$SCRATCH/tmp-$1"
  while IFS= read -r assignment; do env+=("$assignment"); done < <(unit_values "$unit" Environment)
  local file
  for file in $(unit_values "$unit" EnvironmentFile); do
    file=${file#-}
    [ -f "$file" ] || continue
    while IFS= read -r line; do
      [[ "$line" =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] || continue
      local value=${line#*=}
      value=${value#\"}; value=${value%\"}
      env+=("${line%%=*}=$value")
    done <"$file"
  done
  local state
  for state in $(unit_values "$unit" StateDirectory); do
    install -d -o "$user" -g "$group" -m "$(unit_values "$unit" StateDirectoryMode)" "/var/lib/$state"
  done
  # $NAME in ExecStart expands to the variable's words, as systemd does.
  local -a command=() word
  for word in $exec; do
    if [[ "$word" =~ ^\$([A-Za-z_][A-Za-z0-9_]*)$ ]]; then
      local name=${BASH_REMATCH[1]} assignment
      for assignment in "${env[@]}"; do
        [ "${assignment%%=*}" = "$name" ] && command+=(${assignment#*=})
      done
    else
      command+=("$word")
    fi
  done
  (umask "$umask_value"
   exec setpriv --reuid="$user" --regid="$group" --init-groups --no-new-privs \
     env -i "${env[@]}" "${command[@]}") >"$log" 2>&1 &
  PIDS+=("$!")
}

start_like_unit vorn-assistance-server "$SCRATCH/backend.log"
wait_until rpc.sock test -S "$SOCKETS/rpc.sock" || cat "$SCRATCH/backend.log"
start_like_unit vorn-assistance-ui "$SCRATCH/service.log"
wait_until ui.sock test -S "$SOCKETS/ui.sock" || cat "$SCRATCH/service.log"

check "ui.sock is vorn-ui:vorn 660" test "$(stat -c '%U:%G %a' "$SOCKETS/ui.sock")" = "vorn-ui:vorn 660"
check "rpc.sock is vorn-server:vorn 660" test "$(stat -c '%U:%G %a' "$SOCKETS/rpc.sock")" = "vorn-server:vorn 660"
check "the backend keeps its database in its state folder" test -f /var/lib/vorn-assistance-server/vorn_assistance.db

as_user() {  # user, command...
  local user="$1"; shift
  setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups "$@"
}
health=$(as_user www-data curl -sS --max-time 10 --unix-socket "$SOCKETS/ui.sock" http://localhost/health || true)
check "/health answers the router's user" grep -q "\"status\":\"ok\",\"version\":\"$VERSION\"" <<<"$health"
check "other users cannot reach the socket" \
  bash -c "! setpriv --reuid=nobody --regid=nogroup --clear-groups curl -sS --max-time 10 --unix-socket '$SOCKETS/ui.sock' http://localhost/health 2>/dev/null"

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
nginx -p "$ROUTER" -c "$ROUTER/nginx.conf" -e "$ROUTER/logs/error.log" &
PIDS+=("$!")
wait_until "the router" test -S "$ROUTER/router.sock"

router() {  # curl arguments...: status line, headers and body through the router
  curl -sS -i --max-time 10 --unix-socket "$ROUTER/router.sock" "$@" || true
}
ping='{"jsonrpc":"2.0","id":1,"method":"system.ping","params":{}}'
check "/health through the router" grep -q '"status":"ok"' <<<"$(router http://localhost/vorn_assistance/ui/health)"
check "the router forwards the base path" \
  grep -q '"base_path":"/vorn_assistance/ui"' <<<"$(router http://localhost/vorn_assistance/ui/manifest)"
check "static files get a caching policy" \
  grep -qi '^cache-control: ' <<<"$(router http://localhost/vorn_assistance/ui/static/css/bootstrap.min.css)"
check "JSON-RPC through the service reaches the backend" grep -q '"pong":true' <<<"$(router \
  -H 'Content-Type: application/json' --data "$ping" http://localhost/vorn_assistance/ui/rpc)"
check "the backend's own rpc-path" grep -q '"pong":true' <<<"$(router \
  -H 'Content-Type: application/json' --data "$ping" http://localhost/vorn_assistance/rpc/rpc)"
check "a cross-site POST is refused" grep -q '^HTTP/1.1 403' <<<"$(router -H 'Origin: http://elsewhere.example' \
  -H 'Content-Type: application/json' --data "$ping" http://localhost/vorn_assistance/ui/rpc)"

# --- 6. Stop, purge, and nothing left ------------------------------------------
for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
PIDS=()
purge_packages
left=()
for path in "${owned[@]}"; do [ -e "$path" ] && left+=("$path"); done
for path in /run/vorn /var/lib/vorn-assistance-server /etc/default/vorn-assistance-ui /etc/default/vorn-assistance-server; do
  [ -e "$path" ] && left+=("$path")
done
while IFS= read -r path; do left+=("$path"); done < <(find /etc/systemd /var/lib/systemd -name '*vorn-assistance*' 2>/dev/null)
check "purge leaves no file behind${left[*]:+: ${left[*]}}" test ${#left[@]} = 0
check "purge removes the users and the group" \
  bash -c '! getent passwd vorn-ui >/dev/null && ! getent passwd vorn-server >/dev/null && ! getent group vorn >/dev/null'
check "the router's user leaves the group" bash -c '! id -Gn www-data | grep -qw vorn'

echo "package: $passed passed, $failed failed"
[ "$failed" = 0 ]
