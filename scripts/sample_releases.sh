#!/usr/bin/env bash
# Lays out a sample client at 1.0.0 and releases 1.0.1 to 1.0.3 of it, and publishes the
# releases on a server folder the way the operator does (zptool publish: archives, torrents,
# seeds, patch list), beside the server list, notice and fix file the launcher fetches.
#
#   sample_releases.sh ZPTOOL LAUNCHER GAME BASEURL WORKDIR SERVERDIR
#
# LAUNCHER is the zp.exe to install, GAME the program installed as zltab.exe and zlmain.exe,
# BASEURL ("http://host:port", no trailing slash) where SERVERDIR will be served. The release
# trees land in WORKDIR/releases/1.0.N. A few MB in all: packages, a file over one download
# part, a changed launcher in 1.0.2, a deleted file in 1.0.3.
set -euo pipefail
if [ $# -ne 6 ]; then
  sed -n '2,11p' "$0" >&2
  exit 2
fi
zptool=$1 launcher=$2 game=$3 base=$4 work=$5 server=$6
releases=$work/releases
mkdir -p "$releases" "$server" "$work/packages"

crlf() { printf '%s\r\n' "$@"; }
noise() { head -c "$1" /dev/urandom; }  # hardly compressible: the archives stay as big

# A package of the files under a fresh source folder that the caller fills by a function.
package() {  # package OUT FILLER
  local src
  src=$(mktemp -d "$work/packages/src.XXXXXX")
  "$2" "$src"
  "$zptool" pkg build "$1" "$src" >/dev/null
}

settings() {  # settings DIR VERSION
  {
    crlf "[Setting]" "Version=$2" "SubVersion=0" "FixVersion=5"
    crlf "UpdateURL=$base/patch_list.txt" "ServerList=$base/server.ini"
    crlf "NoteFile=$base/note.txt" "FixURL=$base/fix.ini"
  } >"$1/update.ini"
  # The resource versions as the launcher writes them: one CR LF, none at the end.
  printf '[Setting]\r\nVersion=%s' "$2" >"$1/res.ini"
  printf '[Setting]\r\nVersion=%s' "$2" >"$1/vmres/res.ini"
}

# Package contents; the big entries stay the same from release to release.
shield=$work/packages/shield.bin town=$work/packages/town.map
noise 300000 >"$shield"
noise 400000 >"$town"
items_100() { mkdir -p "$1/item"; crlf "a sword" >"$1/item/sword.txt"; cp "$shield" "$1/item/"; }
items_102() { items_100 "$1"; crlf "a sharper sword" >"$1/item/sword.txt"; crlf "a bow, new in 1.0.2" >"$1/item/bow.txt"; }
shapes() { mkdir -p "$1/shape"; noise 900000 >"$1/shape/hero.pic"; noise 200000 >"$1/shape/npc.pic"; }
scenes_100() { mkdir -p "$1/scene"; cp "$town" "$1/scene/"; }
scenes_103() { scenes_100 "$1"; noise 250000 >"$1/scene/castle.map"; }

v0=$releases/1.0.0
rm -rf "$releases"/1.0.*
mkdir -p "$v0/vmres" "$v0/docs" "$v0/music"
for f in addon atom firework item magic mapani music shape smap sound waddon misc wzife; do
  crlf "sample $f of release 1.0.0" >"$v0/$f.wdf"
done
for n in 1 2 3 4 5 6 7; do crlf "sample shape $n" >"$v0/shape.wd$n"; done
crlf "sample wzife 1" >"$v0/wzife.wd1"
package "$v0/item.wdf" items_100
package "$v0/shape.wdf" shapes
package "$v0/vmres/scene.wdf" scenes_100
crlf "sample vmres mapani" >"$v0/vmres/mapani.wdf"
crlf "sample vmres smap" >"$v0/vmres/smap.wdf"
crlf "[Setting]" "launchtype=0" "fullscreen=0" "[Net]" "inner_test=0" >"$v0/zr1.ini"
crlf "notes that release 1.0.3 removes" >"$v0/docs/old_notes.txt"
noise 1000000 >"$v0/music/theme.ogg"
cp "$launcher" "$v0/zp.exe"
cp "$game" "$v0/zltab.exe"
cp "$game" "$v0/zlmain.exe"
settings "$v0" 1.0.0

next() {  # next N: copies release 1.0.(N-1) to 1.0.N
  rm -rf "$releases/1.0.$1"
  cp -a "$releases/1.0.$(($1 - 1))" "$releases/1.0.$1"
  echo "$releases/1.0.$1"
}

v1=$(next 1)
mkdir -p "$v1/video"
noise 2500000 >"$v1/video/intro.bik"
crlf "sample addon of release 1.0.1" >"$v1/addon.wdf"
settings "$v1" 1.0.1

v2=$(next 2)
package "$v2/item.wdf" items_102
printf '\nzerulan launcher of release 1.0.2\n' >>"$v2/zp.exe"
crlf "read me, new in 1.0.2" >"$v2/docs/readme.txt"
settings "$v2" 1.0.2

v3=$(next 3)
rm "$v3/docs/old_notes.txt"
noise 4096 | dd of="$v3/video/intro.bik" bs=4096 seek=300 conv=notrunc status=none
package "$v3/vmres/scene.wdf" scenes_103
noise 65536 | dd of="$v3/music/theme.ogg" bs=65536 seek=3 conv=notrunc status=none
settings "$v3" 1.0.3

# What the launcher fetches before it looks for patches.
printf '[Server]\nname=sample server\naddress=127.0.0.1:9000\n' >"$server/server.ini"
printf 'Welcome to the sample server.\n' >"$server/note.txt"
printf '[Nothing]\r\n' >"$server/fix.ini"
rm -f "$server/patch_list.txt"
for n in 1 2 3; do
  "$zptool" publish --root "$server" --url "$base" --version "1.0.$n" \
    "$releases/1.0.$((n - 1))" "$releases/1.0.$n" | tail -n 1
done
