#!/usr/bin/env bash
# `sentrack-cli diff` after an installation, side by side with
# `git status --porcelain` on the same prefix after the same installation.
#
# The prefix and its tree of --files files are the ones snapshot_bench makes
# (made once with --keep DIR and reused). The snapshot is taken without CRC,
# as diff compares by default; git gets the prefix committed as it was at
# the snapshot, so that its index plays the snapshot's part. Then an
# installation is simulated once: files added to the tree and in new
# directories, files grown and deleted. Both tools only read afterwards,
# so each runs --runs times, alternating after one warm-up run each; the
# medians count.
#
#   bench/diff_vs_git.sh [--files N] [--runs N] [--keep DIR]
#
# Run from the checkout after scripts/build release. Without --keep the
# prefix is removed at the end; with it the installation is taken back.
set -euo pipefail
cd "$(dirname "$0")/.."

files=100000
runs=3
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) echo "usage: bench/diff_vs_git.sh [--files N] [--runs N] [--keep DIR]" >&2; exit 2 ;;
  esac
done
bin="$PWD/build/release/bin"
for program in "$bin/sentrack-cli" "$bin/snapshot_bench"; do
  [ -x "$program" ] || { echo "$program is missing: run scripts/build release first" >&2; exit 2; }
done
command -v git >/dev/null || { echo "git is missing: apt-get install git" >&2; exit 2; }

base="${keep:-$(mktemp -d /tmp/diff-bench.XXXXXX)}"
prefix="$base/prefix"
if [ ! -d "$prefix/drive_c/tree" ]; then
  echo "making a tree of $files files in $base (snapshot_bench --keep)"
  "$bin/snapshot_bench" --files "$files" --runs 1 --keep "$base" >/dev/null
fi
# Settings and snapshot live beside the prefix, outside what git sees.
export HOME="$base/home" XDG_DATA_HOME="$base/data"
cli() { "$bin/sentrack-cli" --prefix "$prefix" "$@"; }
git_() { git -C "$prefix" -c user.name=bench -c user.email=bench@localhost "$@"; }

cli reg add 'HKCU\Software\Quorvel\DV Engine\Directories' /v IncludeCRC /d FALSE /f >/dev/null
cli snapshot --yes >/dev/null
rm -rf "$prefix/.git"
git_ init -q
git_ add -A
git_ commit -qm "the prefix at the snapshot"

# The installation, in another second than the snapshot's files.
sleep 1
tree="$prefix/drive_c/tree"
mapfile -t existing < <(find "$tree" -type f | sort | head -n 600)
leaves=()
while IFS= read -r dir; do leaves+=("$dir"); done < <(find "$tree" -mindepth 3 -type d | sort | head -n 100)
for ((i = 0; i < 1500; ++i)); do
  printf 'added %d\n' "$i" >"${leaves[i % ${#leaves[@]}]}/Setup $i.dat"
done
for ((d = 0; d < 20; ++d)); do
  mkdir -p "$tree/Bench Installer/Part $d"
  for ((f = 0; f < 25; ++f)); do printf 'new %d %d\n' "$d" "$f" >"$tree/Bench Installer/Part $d/file$f.dll"; done
done
for ((i = 0; i < 500; ++i)); do printf 'grown\n' >>"${existing[i]}"; done
for ((i = 500; i < 600; ++i)); do rm -f "${existing[i]}"; done

now() { date +%s.%N; }
run_diff() {
  local start status=0
  start=$(now)
  cli diff >/dev/null 2>&1 || status=$?
  [ "$status" -le 1 ] || { echo "sentrack-cli diff failed ($status)" >&2; exit 1; }
  echo "$(now) - $start" | bc
}
run_git() {
  local start
  start=$(now)
  git_ status --porcelain >/dev/null
  echo "$(now) - $start" | bc
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

run_diff >/dev/null
run_git >/dev/null
diffs=()
gits=()
for ((i = 1; i <= runs; ++i)); do
  gits+=("$(run_git)")
  diffs+=("$(run_diff)")
  printf 'run %d: git status --porcelain %.3f s  |  sentrack-cli diff %.3f s\n' "$i" "${gits[-1]}" "${diffs[-1]}"
done
differences=$(cli diff 2>/dev/null | wc -l || true)
changes=$(git_ status --porcelain | wc -l)
gm=$(median "${gits[@]}")
dm=$(median "${diffs[@]}")
ratio=$(echo "scale=2; $dm / $gm" | bc)
printf '\nfiles: %s in the tree; installation: 1500 added to the tree, 500 added in 20 new directories,\n' "$files"
printf '500 grown, 100 deleted; diff printed %s lines, git status %s (new directories as one line)\n' \
  "$differences" "$changes"
printf 'median: git status --porcelain %.3f s, sentrack-cli diff %.3f s\n' "$gm" "$dm"
printf 'ratio diff / git status: %s (target at most 1.00)%s\n' "$ratio" \
  "$(echo "$ratio > 1.0" | bc | grep -q 1 && echo '  ** above target **' || true)"

git_ checkout -q -- .
git_ clean -fdq
rm -rf "$prefix/.git" "$tree/Bench Installer"
[ -n "$keep" ] || rm -rf "$base"
