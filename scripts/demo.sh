#!/usr/bin/env bash
# The main job: builds everything, lays out a sample client directory under demo/ and runs the
# launcher there in the forms that work today, showing what it prints and logs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZP_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"

zp="$build/client/app/zp.exe"
demo="$root/demo"
client="$demo/client"
rm -rf "$demo"
mkdir -p "$client/vmres" "$demo/not-a-client"
# Mutex names of this demo stay apart from any real client on the machine.
export XDG_RUNTIME_DIR="$demo/runtime"
mkdir -p "$XDG_RUNTIME_DIR"

printf '[Setting]\r\nVersion=1.0.9\r\nSubVersion=0\r\n' >"$client/update.ini"
printf '[Setting]\r\nVersion=1.0.7' >"$client/res.ini"
printf '[Setting]\r\nVersion=1.0.9' >"$client/vmres/res.ini"
printf '[Setting]\r\nfullscreen=0\r\n[Net]\r\ninner_test=0\r\n' >"$client/zr1.ini"
for f in addon atom firework item magic mapani music shape smap sound waddon misc wzife; do
  echo "sample $f" >"$client/$f.wdf"
done
for n in 1 2 3 4 5 6 7; do echo "sample shape $n" >"$client/shape.wd$n"; done
echo "sample wzife 1" >"$client/wzife.wd1"
for f in scene mapani smap; do echo "sample vm $f" >"$client/vmres/$f.wdf"; done

step() { printf '\n=== %s\n' "$*"; }

step "zp.exe without arguments in a folder that is no client"
(cd "$demo/not-a-client" && "$zp" </dev/null) || true

step "the player starts zp.exe in the sample client: it copies itself into bin and starts the copy"
cp "$zp" "$client/zp.exe"
(cd "$client" && ./zp.exe </dev/null)
# The copy runs on in window mode after the bootstrap process ended.
for _ in $(seq 100); do
  grep -q "客户端类型" "$client/Log/zezaza.log" 2>/dev/null && break
  sleep 0.1
done
ls -l "$client/bin/zp.exe"
echo "--- $client/Log/pre_zezaza.log"
cat "$client/Log/pre_zezaza.log"
echo "--- $client/Log/zezaza.log"
cat "$client/Log/zezaza.log"

step "zp.exe with malformed window-mode arguments"
(cd "$client" && "$zp" __only_for_zp_exe__ "$client" -1 0 </dev/null) || true

zptool="$build/tools/zptool/zptool"
server="$demo/server"
mkdir -p "$server" "$demo/overlay-src/login" "$demo/new-client"

step "the operator packs the login resources (ciphered package) and the launcher's lookup finds them"
printf 'title=Zerulan\r\nlogo=login/logo.png\r\n' >"$demo/overlay-src/login/config.txt"
mkdir -p "$client/common"
"$zptool" pkg build --ciphered "$client/common/general.wdf" "$demo/overlay-src"
"$zptool" pkg list "$client/common/general.wdf"
(cd "$client" && "$zptool" res cat 'login\config.txt')

step "the operator makes patch 1.1.0 from the sample client and a changed copy"
cp -a "$client/." "$demo/new-client/"
rm -rf "$demo/new-client/Log"
printf '[Setting]\r\nVersion=1.1.0\r\nSubVersion=0\r\n' >"$demo/new-client/update.ini"
echo "sample item, changed in 1.1.0" >"$demo/new-client/item.wdf"
echo "a file new in 1.1.0" >"$demo/new-client/vmres/new_scene.wdf"
rm "$demo/new-client/misc.wdf"
mkdir -p "$demo/old-client"
cp -a "$client/." "$demo/old-client/"
rm -rf "$demo/old-client/Log"
"$zptool" patch make --version 1.1.0 "$demo/old-client" "$demo/new-client" "$server/patch1.1.0.zr"
"$zptool" patch list --version 1.1.0 "$server/patch1.1.0.zr"

step "the patch list the servers publish, read for the installed version 1.0.9"
cat >"$server/patch_list.txt" <<'LIST'
#bturl http://127.0.0.1/seed/
#httpurl http://127.0.0.1/patches/
1.0.9 zrq/patch1.0.9.zr
1.1.0 zrq/patch1.1.0.zr
LIST
"$zptool" patchlist parse --installed 1.0.9 "$server/patch_list.txt"

step "nginx serves patch 1.1.0 as a mirror and zl_downloader.exe fetches it into the client's download folder"
mirror="$server/mirror"
mkdir -p "$mirror" "$demo/nginx/logs" "$demo/nginx/tmp" "$client/download"
cp "$server/patch1.1.0.zr" "$mirror/"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$demo/nginx/nginx.conf" <<CONF
worker_processes 1;
error_log $demo/nginx/logs/error.log;
pid $demo/nginx/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $demo/nginx/tmp;
  proxy_temp_path $demo/nginx/tmp;
  fastcgi_temp_path $demo/nginx/tmp;
  uwsgi_temp_path $demo/nginx/tmp;
  scgi_temp_path $demo/nginx/tmp;
  chunked_transfer_encoding off;
  server { listen 127.0.0.1:$port; root $mirror; }
}
CONF
/usr/sbin/nginx -p "$demo/nginx" -c "$demo/nginx/nginx.conf" -g 'daemon off; master_process off;' &
nginx_pid=$!
trap 'kill $nginx_pid 2>/dev/null || true' EXIT
"$zptool" seed make --out "$mirror" --name zl.torrent --http "http://127.0.0.1:$port/" "$mirror"
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
# Driven over its console as the launcher drives it over the channel: "stat" once a second
# until the state reaches 15 (done), then "quit".
coproc DL { exec "$build/library/p2p/zl_downloader.exe" -Dir "$client/download/" -Torrent zl.torrent \
  -HttpUrl "http://127.0.0.1:$port/"; }
dl_pid=$DL_PID
# Bash drops the coprocess's array once it ends; keep descriptors of our own.
exec {dl_out}<&"${DL[0]}" {dl_in}>&"${DL[1]}"
state=""
while :; do
  if IFS= read -r -t 1 line <&"$dl_out"; then
    case "$line" in
      "[Interactive]P2PState="*)
        new=${line#*=}
        [ "$new" != "$state" ] && echo "downloader state $new"
        state=$new
        if [ "$state" = 15 ]; then echo quit >&"$dl_in"; fi ;;
      "[Interactive]PercentageDownloaded="* | "[Interactive]VerifyPercentage="* | "[Interactive]Error"*)
        echo "  ${line#\[Interactive\]}" ;;
    esac
  elif [ $? -gt 128 ]; then
    echo stat >&"$dl_in" 2>/dev/null || break  # a second without news: ask for the figures
  else
    break  # the downloader closed its output
  fi
done
exec {dl_out}<&- {dl_in}>&-
wait "$dl_pid" && echo "zl_downloader.exe ended with exit code 0"
cmp "$client/download/patch1.1.0.zr" "$server/patch1.1.0.zr" && echo "--- the downloaded archive is exact"

step "the launcher's patch code applies patch 1.1.0 to the sample client"
"$zptool" patch apply --client "$client" --version 1.1.0 patch1.1.0.zr
echo "--- update.ini now:"
cat "$client/update.ini"; echo
echo "--- item.wdf now: $(cat "$client/item.wdf")"
echo "--- vmres/new_scene.wdf now: $(cat "$client/vmres/new_scene.wdf")"
if [ -e "$client/misc.wdf" ]; then echo "--- misc.wdf is still there"; else echo "--- misc.wdf was deleted"; fi
diff -r -x Log -x download "$demo/new-client" "$client" && echo "--- the client now equals the 1.1.0 tree"

kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
printf '\nDemo finished: the sample client is in %s\n' "$client"
