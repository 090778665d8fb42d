#!/usr/bin/env bash
# cmake --install into a temporary folder, then the installed window
# program takes a snapshot of a fresh machine without a display and ends,
# finding its libraries beside itself through the link in bin/.
#   InstalledProgramTest.sh BUILD_DIR
set -euo pipefail
build="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

DESTDIR="$tmp/root" cmake --install "$build" --prefix /opt/sentrack >/dev/null
root="$tmp/root/opt/sentrack"
for f in bin/sentrack bin/sentrack-cli share/applications/sentrack.desktop \
         share/icons/hicolor/48x48/apps/sentrack.png share/icons/hicolor/256x256/apps/sentrack.png \
         share/bash-completion/completions/sentrack-cli; do
  [ -e "$root/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
# The manual page is made where help2man is (scripts/deps installs it).
if command -v help2man >/dev/null; then
  grep -q '^\.TH SENTRACK-CLI "1"' "$root/share/man/man1/sentrack-cli.1" || { echo "no manual page" >&2; exit 1; }
fi
programs="$(dirname "$(readlink -f "$root/bin/sentrack")")"
for f in sentrack sentrack-cli lexpack.dll lexpack-en.dll elidex.dll libsentrack-pdf.so; do
  [ -e "$programs/$f" ] || { echo "not beside the program: $f" >&2; exit 1; }
done

# A machine of its own: the embedded default prefix below XDG_DATA_HOME.
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM=offscreen
unset WINEPREFIX DISPLAY WAYLAND_DISPLAY
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
"$root/bin/sentrack" -snapshot 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
"$root/bin/sentrack-cli" snapshot info >"$tmp/info"
grep -q "Banner: DV Engine 2.5" "$tmp/info" || { cat "$tmp/info" >&2; exit 1; }

# What an installation leaves behind, recorded under the name given.
machine="$tmp/data/sentrack/machine"
mkdir -p "$machine/drive_c/Program Files/Neu"
echo "installiert" >"$machine/drive_c/Program Files/Neu/neu.txt"
"$root/bin/sentrack" -analyze=NeuesProgramm </dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
"$root/bin/sentrack-cli" list >"$tmp/list"
grep -q "NeuesProgramm" "$tmp/list" || { cat "$tmp/list" "$tmp/err" >&2; exit 1; }
if "$root/bin/sentrack-cli" snapshot info >/dev/null 2>&1; then echo "the snapshot outlived its analysis" >&2; exit 1; fi

# Without a display and without the offscreen platform it says how to run.
unset QT_QPA_PLATFORM
if "$root/bin/sentrack" 2>"$tmp/err"; then echo "started without a display" >&2; exit 1; fi
grep -q "QT_QPA_PLATFORM=offscreen" "$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
# ... in the language of the user's locale.
for locale in "C.UTF-8:no display to show" "de_DE.UTF-8:keinen Bildschirm"; do
  if env -u LC_ALL -u LC_MESSAGES LANG="${locale%%:*}" "$root/bin/sentrack" 2>"$tmp/err"; then exit 1; fi
  grep -q "${locale#*:}" "$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
done
echo "installed program ok"
