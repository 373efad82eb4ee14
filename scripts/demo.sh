#!/usr/bin/env bash
# The main job: builds everything, lays out a sample client at 1.0.0 under demo/, releases 1.0.1
# to 1.0.3 of it on a local nginx, and starts zp.exe in the client as a player would. The
# launcher copies itself into bin, the copy downloads the three patches through its downloader,
# applies them and starts the game (a recording double). The demo then checks that the client
# equals the 1.0.3 tree byte for byte and prints a summary. Exits non-zero when it does not.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZP_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"

zp=$build/client/ui/zp.exe
zptool=$build/tools/zptool/zptool
recorder=$build/tools/doubles/zp_recorder
demo=$root/demo
client=$demo/client
server=$demo/server
rm -rf "$demo"
mkdir -p "$demo/nginx/logs" "$demo/nginx/tmp" "$demo/runtime" "$server"

step() { printf '\n=== %s\n' "$*"; }

# Mutex files, the help page opener and the game's record stay inside the demo folder.
export XDG_RUNTIME_DIR=$demo/runtime
export ZP_OPEN_COMMAND=$recorder
export ZP_RECORD_FILE=$demo/game_record.txt

step "nginx serves the operator's files on 127.0.0.1"
nginx_pid=""
stop_nginx() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  fi
}
trap stop_nginx EXIT
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 40000))
  port_free "$port" || continue
  cat >"$demo/nginx/nginx.conf" <<CONF
worker_processes 1;
error_log $demo/nginx/logs/error.log;
pid $demo/nginx/nginx.pid;
events { worker_connections 64; }
http {
  access_log $demo/nginx/logs/access.log;
  client_body_temp_path $demo/nginx/tmp;
  proxy_temp_path $demo/nginx/tmp;
  fastcgi_temp_path $demo/nginx/tmp;
  uwsgi_temp_path $demo/nginx/tmp;
  scgi_temp_path $demo/nginx/tmp;
  chunked_transfer_encoding off;
  server { listen 127.0.0.1:$port; root $server; }
}
CONF
  /usr/sbin/nginx -p "$demo/nginx" -c "$demo/nginx/nginx.conf" -g 'daemon off; master_process off;' &
  nginx_pid=$!
  # Up once it accepts; gone when another program took the port meanwhile.
  while kill -0 "$nginx_pid" 2>/dev/null && port_free "$port"; do sleep 0.05; done
  kill -0 "$nginx_pid" 2>/dev/null && break
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
done
if [ -z "$nginx_pid" ]; then
  echo "demo: nginx did not start (see $demo/nginx/logs/error.log)" >&2
  exit 1
fi
base=http://127.0.0.1:$port
echo "serving $server at $base"

step "the operator releases 1.0.1, 1.0.2 (with a new launcher) and 1.0.3 of the sample client"
"$root/scripts/sample_releases.sh" "$zptool" "$zp" "$recorder" "$base" "$demo" "$server"
cat "$server/patch_list.txt"
du -sh "$demo/releases/1.0.0" | sed 's/\t.*/ installed client (1.0.0)/'
stat -c '%s bytes  %n' "$server"/patch*.zr

step "the player starts zp.exe in the client (with the game started after the update)"
cp -a "$demo/releases/1.0.0" "$client"
started=$(date +%s.%N)
# "__zl_switch__ -1 1 0": no sub-version, start the game after the update, no auto-run; then the
# launcher goes on as started without arguments. The copy in bin, the downloaders and the game
# share this output, so the pipe ends with the last of them.
if ! (cd "$client" && ./zp.exe __zl_switch__ -1 1 0 </dev/null 2>&1) | sed 's/^/  | /'; then
  echo "demo: zp.exe ended with a failure"  # the comparison below shows what it left
fi
ended=$(date +%s.%N)

step "the client is compared with the 1.0.3 tree"
# The launcher adds its logs, downloads, its copies in bin and the server files it fetched, and
# resets FixVersion after applying patches; everything else must be the release's bytes.
expected=$demo/expected-1.0.3
cp -a "$demo/releases/1.0.3" "$expected"
sed -i 's/^FixVersion=5\r$/FixVersion=0\r/' "$expected/update.ini"
exact=yes
diff -r -x Log -x download -x bin -x server.ini -x note.txt -x fix.ini "$expected" "$client" || exact=no
if [ "$exact" = yes ]; then echo "the client equals release 1.0.3 byte for byte"; fi

step "summary"
version=$(sed -n 's/^Version=\([0-9.]*\).*/\1/p' "$client/update.ini")
archives=0 names=""
for f in "$client"/download/patch*.zr; do
  [ -e "$f" ] || continue
  archives=$((archives + $(stat -c %s "$f")))
  names+=" $(basename "$f")"
done
served=$(awk '$7 ~ /\/patch[0-9.]+zr$/ { sum += $10 } END { print sum + 0 }' "$demo/nginx/logs/access.log")
changed=$( (diff -rq "$demo/releases/1.0.0" "$demo/releases/1.0.3" || true) | wc -l)
printf 'versions:          1.0.0 -> %s\n' "$version"
printf 'archives:         %s (%s bytes; %s bytes sent by nginx for them)\n' \
  "${names:- none}" "$archives" "$served"
printf 'files changed:     %s (added, changed or deleted between 1.0.0 and 1.0.3)\n' "$changed"
if [ -s "$ZP_RECORD_FILE" ]; then
  # zp_recorder's line: the directory it ran in, then its arguments, separated by tabs.
  IFS=$'\t' read -r -a game <"$ZP_RECORD_FILE"
  printf 'game started:      %s (in %s)\n' "${game[*]:1}" "${game[0]}"
else
  printf 'game started:      no\n'
fi
printf 'time taken:        %s s\n' "$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }')"
printf 'client tree exact: %s\n' "$exact"
printf 'logs:              %s/Log\n' "$client"

stop_nginx
[ "$exact" = yes ] && [ -s "$ZP_RECORD_FILE" ]
