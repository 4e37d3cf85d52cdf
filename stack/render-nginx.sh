#!/usr/bin/env bash
# Renders stack/nginx.conf.in into the state folder.
# Usage: render-nginx.sh STATE_DIR SOCKET_DIR HOST PORT auth|dev HTPASSWD [WORKER_USER WORKER_GROUP]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
state="$1" sockets="$2" host="$3" port="$4" mode="$5" htpasswd="$6" wuser="${7:-}" wgroup="${8:-}"
mkdir -p "$state/nginx/tmp" "$state/logs" "$state/run"
user_line=""
[ -n "$wuser" ] && user_line="user $wuser $wgroup;"
if [ "$mode" = auth ]; then
  auth_block="        auth_basic \"Vorn Collab\";
        auth_basic_user_file $htpasswd;"
  cp "$here/identity-auth.conf" "$state/nginx/identity.conf"
else
  auth_block="        # development variant: no authentication"
  cp "$here/identity-dev.conf" "$state/nginx/identity.conf"
fi
awk -v state="$state" -v sockets="$sockets" -v host="$host" -v port="$port" \
    -v user_line="$user_line" -v auth_block="$auth_block" '
  { gsub(/@STATE@/, state); gsub(/@SOCKET_DIR@/, sockets); gsub(/@HOST@/, host); gsub(/@PORT@/, port);
    if ($0 ~ /@USER_LINE@/) { print user_line; next }
    if ($0 ~ /@AUTH_BLOCK@/) { print auth_block; next }
    print }' "$here/nginx.conf.in" > "$state/nginx/nginx.conf"
