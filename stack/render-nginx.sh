#!/usr/bin/env bash
# Renders stack/nginx.conf.in (or $VORN_NGINX_TEMPLATE) into the state folder,
# with the Debian package's nginx snippets beside it (the template includes
# them): copied as shipped, with only their socket folder and tag file moved
# into this stack's.
# Usage: render-nginx.sh STATE_DIR SOCKET_DIR HOST PORT auth|dev HTPASSWD [WORKER_USER WORKER_GROUP [UI_BINARY]]
# The media server's WebSocket port is $VORN_JANUS_PORT (default 8188, as packaged).
# The built-in files' tag is a hash of UI_BINARY: it changes exactly when the
# binary (and so any file it serves) changes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
snippets="$here/../packaging/nginx"
state="$1" sockets="$2" host="$3" port="$4" mode="$5" htpasswd="$6" wuser="${7:-}" wgroup="${8:-}" ui_bin="${9:-}"
template="${VORN_NGINX_TEMPLATE:-$here/nginx.conf.in}"
if [ -n "$ui_bin" ]; then
  static_tag="$(sha256sum "$ui_bin" | cut -c1-20)"
else
  # Without the binary: a fresh tag at every start, never a stale one.
  static_tag="$(od -An -N10 -tx1 /dev/urandom | tr -d ' \n')"
fi
mkdir -p "$state/nginx/tmp" "$state/logs" "$state/run"
user_line=""
[ -n "$wuser" ] && user_line="user $wuser $wgroup;"
# The sign-in decides the identity the snippet forwards; identity.conf serves
# templates of earlier builds (bench/run_all compares against them).
if [ "$mode" = auth ]; then
  auth_block="        auth_basic \"Vorn Collab\";
        auth_basic_user_file $htpasswd;
        set \$vorn_user \$remote_user;
        set \$vorn_auth_method basic;"
  cp "$here/identity-auth.conf" "$state/nginx/identity.conf"
else
  auth_block="        # development variant: no authentication, no identity headers
        set \$vorn_user \"\";
        set \$vorn_auth_method \"\";"
  cp "$here/identity-dev.conf" "$state/nginx/identity.conf"
fi
# The package's tag file, in the form its postinst writes.
printf '%s\n' "map \"\" \$vorn_static_tag { default $static_tag; }" > "$state/nginx/static-tag.conf"
for part in http locations; do
  sed -e "s|/run/vorn/vorn_assistance/|$sockets/vorn_assistance/|g" \
      -e "s|server 127.0.0.1:8188;|server 127.0.0.1:${VORN_JANUS_PORT:-8188};|" \
      -e "s|/var/lib/vorn-assistance-ui/nginx/static-tag.conf|$state/nginx/static-tag.conf|g" \
      "$snippets/vorn-assistance-$part.conf" > "$state/nginx/vorn-assistance-$part.conf"
  if sed 's/#.*//' "$state/nginx/vorn-assistance-$part.conf" | grep -Eq '/run/vorn|/var/lib/vorn'; then
    echo "render-nginx.sh: vorn-assistance-$part.conf names a path this stack does not move" >&2
    exit 1
  fi
done
awk -v state="$state" -v sockets="$sockets" -v host="$host" -v port="$port" -v static_tag="$static_tag" \
    -v user_line="$user_line" -v auth_block="$auth_block" '
  { gsub(/@STATE@/, state); gsub(/@SOCKET_DIR@/, sockets); gsub(/@HOST@/, host); gsub(/@PORT@/, port);
    gsub(/@STATIC_TAG@/, static_tag);
    if ($0 ~ /@USER_LINE@/) { print user_line; next }
    if ($0 ~ /@AUTH_BLOCK@/) { print auth_block; next }
    print }' "$template" > "$state/nginx/nginx.conf"

# Several instances (scripts/run --instances N, VORN_INSTANCES=N): the upstream
# of the service lists ui-1.sock ... ui-N.sock instead of ui.sock, with the
# balancing the package's snippet shows as its example (docs/operating.md,
# "Running several instances"): each user pinned to one instance while it is
# up, and a connect that fails goes to the next (nginx never marks a local
# socket down: an instance back after a restart takes its users at once).
instances="${VORN_INSTANCES:-0}"
if [ "$instances" -gt 0 ]; then
  single="server unix:$sockets/vorn_assistance/ui.sock;"
  hits=$(grep -lF "$single" "$state"/nginx/*.conf || true)
  if [ "$(printf '%s\n' "$hits" | grep -c .)" != 1 ]; then
    echo "render-nginx.sh: expected one upstream line '$single' in the router files" >&2
    exit 1
  fi
  awk -v single="$single" -v sockets="$sockets" -v n="$instances" '
    index($0, single) {
      indent = substr($0, 1, index($0, "server") - 1)
      print indent "hash $vorn_user consistent;"
      for (i = 1; i <= n; i++) print indent "server unix:" sockets "/vorn_assistance/ui-" i ".sock max_fails=0;"
      next
    }
    { print }' "$hits" > "$hits.new"
  mv "$hits.new" "$hits"
fi
