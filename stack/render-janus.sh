#!/usr/bin/env bash
# Writes the media server's configuration (Janus, for huddles) into the state
# folder, with fresh secrets at every start:
#
#   STATE/janus/etc/        janus.jcfg and the files of the two plugins and two
#                           transports it loads (mode 0600: they hold secrets)
#   STATE/janus/plugins/    links to AudioBridge and VideoRoom only
#   STATE/janus/transports/ links to WebSockets and Unix sockets only
#   STATE/janus/run/        the Unix sockets of the Janus API and the admin API
#                           (folder mode 0700: only the backend's user reaches them)
#   STATE/janus/secrets.json  what the backend needs to create rooms (mode 0600)
#
# Usage: render-janus.sh STATE_DIR WS_PORT MEDIA_INTERFACE [RTP_PORT_RANGE]
#
# Browsers reach the WebSocket API on 127.0.0.1:WS_PORT through the router; the
# admin API has no TCP listener at all. Media candidates are gathered only on
# MEDIA_INTERFACE.
set -euo pipefail
state="$1" ws_port="$2" media_interface="$3" rtp_range="${4:-20000-40000}"
lib="${VORN_JANUS_LIB:-/usr/lib/x86_64-linux-gnu/janus}"
case "$media_interface" in
  ''|*[!A-Za-z0-9_.@-]*) echo "render-janus.sh: bad interface name '$media_interface'" >&2; exit 2 ;;
esac
case "$ws_port" in ''|*[!0-9]*) echo "render-janus.sh: bad port '$ws_port'" >&2; exit 2 ;; esac
case "$rtp_range" in *[!0-9-]*|-*|*-) echo "render-janus.sh: bad port range '$rtp_range'" >&2; exit 2 ;; esac

umask 077
dir="$state/janus"
rm -rf "$dir/etc" "$dir/plugins" "$dir/transports" "$dir/none"
mkdir -p "$dir/etc" "$dir/plugins" "$dir/transports" "$dir/none" "$dir/run"
chmod 0700 "$dir/run"
for name in audiobridge videoroom; do
  ln -s "$lib/plugins/libjanus_$name.so" "$dir/plugins/libjanus_$name.so"
done
for name in websockets pfunix; do
  ln -s "$lib/transports/libjanus_$name.so" "$dir/transports/libjanus_$name.so"
done

secret() { od -An -N24 -tx1 /dev/urandom | tr -d ' \n'; }
admin_secret="$(secret)"
room_admin_key="$(secret)"

cat > "$dir/etc/janus.jcfg" <<EOF
general: {
	configs_folder = "$dir/etc"
	plugins_folder = "$dir/plugins"
	transports_folder = "$dir/transports"
	events_folder = "$dir/none"
	loggers_folder = "$dir/none"
	debug_level = 4
	debug_timestamps = true
	server_name = "vorn-huddles"
	# A browser that went silent (lost network) loses its session this long
	# after its last request; janus.js sends a keep-alive every 25 s.
	session_timeout = 60
	# Every Janus API request carries a token the backend stored for it.
	token_auth = true
	admin_secret = "$admin_secret"
}
certificates: {
}
media: {
	ipv6 = false
	rtp_port_range = "$rtp_range"
}
nat: {
	ice_enforce_list = "$media_interface"
	ignore_mdns = true
}
plugins: {
}
transports: {
}
loggers: {
}
events: {
}
EOF

cat > "$dir/etc/janus.plugin.audiobridge.jcfg" <<EOF
general: {
	admin_key = "$room_admin_key"
	lock_rtp_forward = true
	lock_play_file = true
	events = false
}
EOF
cat > "$dir/etc/janus.plugin.videoroom.jcfg" <<EOF
general: {
	admin_key = "$room_admin_key"
	lock_rtp_forward = true
	events = false
}
EOF
cat > "$dir/etc/janus.transport.websockets.jcfg" <<EOF
general: {
	json = "compact"
	ws = true
	ws_ip = "127.0.0.1"
	ws_port = $ws_port
	wss = false
}
admin: {
	admin_ws = false
	admin_wss = false
}
EOF
cat > "$dir/etc/janus.transport.pfunix.jcfg" <<EOF
general: {
	enabled = true
	json = "compact"
	path = "$dir/run/api.sock"
}
admin: {
	admin_enabled = true
	admin_path = "$dir/run/admin.sock"
}
EOF
# Written last and renamed, so the backend never reads half a file.
cat > "$dir/secrets.json.new" <<EOF
{"api_socket":"$dir/run/api.sock","admin_socket":"$dir/run/admin.sock","admin_secret":"$admin_secret","room_admin_key":"$room_admin_key"}
EOF
mv "$dir/secrets.json.new" "$dir/secrets.json"
