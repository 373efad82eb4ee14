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

step "the launcher's patch code applies patch 1.1.0 to the sample client"
mkdir -p "$client/download"
cp "$server/patch1.1.0.zr" "$client/download/"
"$zptool" patch apply --client "$client" --version 1.1.0 patch1.1.0.zr
echo "--- update.ini now:"
cat "$client/update.ini"; echo
echo "--- item.wdf now: $(cat "$client/item.wdf")"
echo "--- vmres/new_scene.wdf now: $(cat "$client/vmres/new_scene.wdf")"
if [ -e "$client/misc.wdf" ]; then echo "--- misc.wdf is still there"; else echo "--- misc.wdf was deleted"; fi
diff -r -x Log -x download "$demo/new-client" "$client" && echo "--- the client now equals the 1.1.0 tree"

printf '\nDemo finished: the sample client is in %s\n' "$client"
