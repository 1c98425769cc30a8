#!/usr/bin/env bash
# The benchmark, in one run so that the ratios hold on a noisy machine: builds release binaries,
# makes its inputs, measures and prints a Markdown table (also saved as BENCH_DIR/results.md).
# The joins: flvjoin's byte join and its timeline join (--timeline), a copy_file_range reference,
# cat, ffmpeg's concat demuxer with -c copy, the window program's two joins (its question
# answered No, then Yes) and, as the window's timeline join's yardstick, flvjoin.exe --timeline
# under Wine (the same engine on the same Win32 back end), on the same segments.
#   bench/run.sh            everything
#   bench/run.sh --no-wine  without the window program's rows (no Wine session is started)
#   bench/run.sh --hostile  the timeline join on hostile inputs alone (below), no Wine
#   bench/run.sh --mp4      the MP4 join alone (below), no Wine
# BENCH_DIR: builds, the Wine prefix and the results (default build/bench in the tree).
# BENCH_DATA: where the inputs are made, on a disk, not a RAM drive (default: a folder under
# /var/tmp); removed at the end. RUNS: runs per measurement, the median is shown (default 5; the
# window program's scan of 100 000 files runs once, cmd's dir of them too: minutes each). SETTLE:
# seconds the disk is left to settle before each join (default 5).
# Disk: about 2.2 GiB of segments, about 3 GiB of their reconnect-heavy copy, plus one output at a
# time (8 GiB at the most); memory: nothing beyond the page cache.
# The hostile inputs (bench/hostile_inputs.py): 256 MiB of ordinary tags with a timestamp jump at
# every tag, and with every other tag damaged, and 64 MiB of random bytes after a valid header and
# a second of tags, each timed with its peak memory beside a clean file of the same size.
# The MP4 join (--mp4): on 8 segments of H.264 and AAC that ffmpeg makes (about 2.4 GiB), against
# ffmpeg's concat demuxer into an MP4 with its index first (-movflags +faststart) and against the
# timeline join into FLV; then a day's recording made by bench/long_recording.py (about 6 million
# samples, 1.5 GiB) into MP4, our peak memory beside ffmpeg's. flvjoin --mp4 where flvjoin has it,
# else the engine's join through bench/mp4_join.cpp over the same POSIX back end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${BENCH_DIR:-$root/build/bench}
runs=${RUNS:-5}
wine=1 hostile_only=0 mp4_only=0
[ "${1:-}" = --no-wine ] && wine=0
[ "${1:-}" = --hostile ] && wine=0 hostile_only=1
[ "${1:-}" = --mp4 ] && wine=0 mp4_only=1

log() { echo "bench: $*" >&2; }
mkdir -p "$bench"
data=$(mktemp -d "${BENCH_DATA:-/var/tmp}/qorvela-bench.XXXXXX")
session=$root/tests/wine/session.sh
export QORVELA_BUILD_DIR=$bench
cleanup() {
  rm -rf "$data"
  [ $wine = 1 ] && "$session" stop >/dev/null 2>&1 || true
}
trap cleanup EXIT

# --- release binaries ---
log "building release binaries in $bench"
cmake -S "$root" -B "$bench/native" -DQORVELA_SUBBUILDS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$bench/native" --target flvjoin -j2 >/dev/null
flvjoin=$bench/native/flvjoin
if [ $mp4_only = 1 ]; then
  cmake --build "$bench/native" --target mp4_join -j2 >/dev/null
fi
if [ $wine = 1 ]; then
  cmake -S "$root" -B "$bench/win64" -DQORVELA_BUILD=win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$bench/win64" --target qorvela flvjoin window_bench -j2 >/dev/null
  export QORVELA_EXE=$bench/win64/qorvela.exe
  log "starting the Wine session (the first start makes a prefix: minutes)"
  "$session" start >/dev/null
fi
have_ffmpeg=0
command -v ffmpeg >/dev/null && have_ffmpeg=1

# --- helpers ---
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else print v[int((NR + 1) / 2)] }'; }
now() { echo "${EPOCHREALTIME/,/.}"; }
# Every measurement starts from a settled disk: what the one before wrote is on it, and what it
# deleted is let go. Without the pause every other run took about twice as long, whichever join it
# was (the file system still busy with the deleted output before it, it seems: this disk is
# mounted with discard), so that joins measured in a fixed order took turns being slow.
SETTLE=${SETTLE:-5}
settle() { sync; sleep "$SETTLE"; }
# Runs a command under /usr/bin/time; appends "seconds peak_kib" to the file $1. The seconds are
# the command's own "seconds S" line where it prints one, else the wall time around it.
timed() {
  local into=$1 start end own; shift
  settle
  start=$(now)
  /usr/bin/time -f '%M' -o "$data/time" "$@" >"$data/stdout" 2>"$data/stderr" || { cat "$data/stderr" >&2; return 1; }
  end=$(now)
  own=$(awk '$1 == "seconds" { print $2 }' "$data/stdout")
  awk -v a="$start" -v b="$end" -v own="$own" -v peak="$(cat "$data/time")" \
    'BEGIN { printf "%.3f %s\n", (own != "" ? own : b - a), peak }' >>"$into"
}
# The timeline join of each hostile input beside a clean one of the same size: median seconds,
# peak memory, and the time against the clean join's. Prints a Markdown table.
hostile_rows() {
  local kind size folder
  for pair in clean:256 jumps:256 damage:256 clean:64 random:64; do
    kind=${pair%:*} size=${pair#*:}
    folder=$data/hostile-$kind-$size
    log "timeline join of $size MiB: $kind"
    python3 "$root/bench/hostile_inputs.py" "$kind" "$size" "$folder"
    "$flvjoin" --timeline "$folder" >/dev/null 2>"$data/hostile-$kind-$size.stderr" || true
    rm -f "$folder/all.flv"
    for _ in $(seq "$runs"); do
      timed "$data/hostile.$kind.$size" "$flvjoin" --timeline "$folder"
      rm -f "$folder/all.flv"
    done
    rm -rf "$folder"
  done
  echo "flvjoin --timeline on hostile inputs, median of $runs runs (the longest line it printed on stderr beside):"
  echo
  echo "| input | seconds | × the clean join of its size | peak memory | longest stderr line |"
  echo "|---|---:|---:|---:|---:|"
  for pair in clean:256 jumps:256 damage:256 clean:64 random:64; do
    kind=${pair%:*} size=${pair#*:}
    local seconds peak clean longest
    seconds=$(cut -d' ' -f1 "$data/hostile.$kind.$size" | median)
    peak=$(cut -d' ' -f2 "$data/hostile.$kind.$size" | median)
    clean=$(cut -d' ' -f1 "$data/hostile.clean.$size" | median)
    longest=$(awk '{ if (length($0) > m) m = length($0) } END { print m + 0 }' "$data/hostile-$kind-$size.stderr")
    awk -v n="$size MiB, $kind" -v s="$seconds" -v c="$clean" -v p="$peak" -v l="$longest" 'BEGIN {
      printf "| %s | %.2f | %.2f | %.1f MiB | %d bytes |\n", n, s, s / c, p / 1024, l }'
  done
  echo
}

mib() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }'; }
gib() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1073741824 }'; }

if [ $hostile_only = 1 ]; then
  hostile_rows | tee "$bench/hostile.md"
  exit 0
fi

# The command of the MP4 join of the folder $1 into $1/all.mp4, in the array mp4_command: flvjoin
# --mp4 where it has it, else bench/mp4_join on the files flvjoin lists.
mp4_command_for() {
  if "$flvjoin" --help 2>&1 | grep -q -- --mp4; then
    mp4_command=("$flvjoin" --mp4 "$1")
  else
    local names=()
    mapfile -t names < <("$flvjoin" --list "$1" | xargs -d '\n' -n1 basename)
    mp4_command=("$bench/native/mp4_join" "$1" all.mp4 "${names[@]}")
  fi
}
packets() { ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1" | awk '{ s += $1 } END { print s }'; }
mp4_rows() {
  local folder=$data/mp4-segments list=$data/mp4-concat.txt day=$data/day
  command -v ffmpeg >/dev/null || { log "the MP4 rows need ffmpeg"; return 1; }
  "$flvjoin" --help 2>&1 | grep -q -- --mp4 && log "flvjoin --mp4" || log "flvjoin has no --mp4: the engine's MP4 join through bench/mp4_join"
  mkdir -p "$folder" "$day"
  log "making 8 FLV segments of H.264 and AAC with ffmpeg (about a minute)"
  ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -vf noise=alls=60:allf=t+u -t 80 -c:v libx264 -preset ultrafast -qp 8 -g 25 -c:a aac \
    -f segment -segment_time 10 -segment_format flv "$folder/seg_%03d.flv"
  mapfile -t inputs < <("$flvjoin" --list "$folder")
  for f in "${inputs[@]}"; do printf "file '%s'\n" "$f"; done >"$list"
  local bytes=0 want=0
  for f in "${inputs[@]}"; do bytes=$((bytes + $(stat -c %s "$f"))); want=$((want + $(packets "$f"))); done
  # Once: the MP4 holds every packet of the inputs, as ffmpeg counts them.
  mp4_command_for "$folder"
  "${mp4_command[@]}" >/dev/null
  [ "$(packets "$folder/all.mp4")" = "$want" ] || { log "the MP4 join lost packets"; return 1; }
  rm -f "$folder/all.mp4"
  for _ in $(seq "$runs"); do
    timed "$data/mp4.ours" "${mp4_command[@]}"
    rm -f "$folder/all.mp4"
    timed "$data/mp4.timeline" "$flvjoin" --timeline "$folder"
    rm -f "$folder/all.flv"
    timed "$data/mp4.ffmpeg" ffmpeg -v error -y -f concat -safe 0 -i "$list" -c copy -movflags +faststart "$data/ffmpeg.mp4"
    rm -f "$data/ffmpeg.mp4"
  done
  rm -rf "$folder"
  log "making a day's recording (bench/long_recording.py)"
  python3 "$root/bench/long_recording.py" "$day/day.flv" 24 >&2
  local day_bytes day_packets
  day_bytes=$(stat -c %s "$day/day.flv")
  mp4_command_for "$day"
  timed "$data/day.ours" "${mp4_command[@]}"
  day_packets=$(packets "$day/all.mp4")
  rm -f "$day/all.mp4"
  # The frames are a few bytes of valid-looking NAL units: ffmpeg's parser complains of each.
  timed "$data/day.ffmpeg" ffmpeg -v fatal -y -i "$day/day.flv" -c copy -movflags +faststart "$data/ffmpeg.mp4"
  rm -rf "$day" "$data/ffmpeg.mp4"
  local ours timeline ff
  ours=$(cut -d' ' -f1 "$data/mp4.ours" | median)
  timeline=$(cut -d' ' -f1 "$data/mp4.timeline" | median)
  ff=$(cut -d' ' -f1 "$data/mp4.ffmpeg" | median)
  echo "The MP4 join of $(gib $bytes) GiB in 8 FLV segments of H.264 and AAC made by ffmpeg, median of $runs runs, warm page cache:"
  echo
  echo "| join | seconds | MiB/s | peak memory |"
  echo "|---|---:|---:|---:|"
  for pair in "ours:MP4 join (index first)" "timeline:flvjoin --timeline (FLV)" "ffmpeg:ffmpeg concat demuxer, -c copy -movflags +faststart"; do
    local key=${pair%%:*} name=${pair#*:}
    awk -v n="$name" -v s="$(cut -d' ' -f1 "$data/mp4.$key" | median)" -v p="$(cut -d' ' -f2 "$data/mp4.$key" | median)" -v b="$bytes" \
      'BEGIN { printf "| %s | %.2f | %.0f | %.1f MiB |\n", n, s, b / 1048576 / s, p / 1024 }'
  done
  echo
  awk -v o="$ours" -v t="$timeline" -v f="$ff" 'BEGIN {
    printf "The MP4 join: %.2f× the speed of ffmpeg (goal 5×), %.2f× the speed of the timeline join into FLV (goal 0.8×).\n\n", f / o, t / o }'
  echo "A day's recording ($(gib $day_bytes) GiB, $day_packets samples) into MP4:"
  echo
  echo "| join | seconds | peak memory |"
  echo "|---|---:|---:|"
  awk '{ printf "| MP4 join | %.2f | %.1f MiB |\n", $1, $2 / 1024 }' "$data/day.ours"
  awk '{ printf "| ffmpeg -c copy -movflags +faststart | %.2f | %.1f MiB |\n", $1, $2 / 1024 }' "$data/day.ffmpeg"
  echo
}
if [ $mp4_only = 1 ]; then
  mp4_rows | tee "$bench/mp4.md"
  exit 0
fi

# --- the join: eight FLV segments that ffmpeg made, over 2 GiB in all ---
segments=$data/segments
mkdir -p "$segments"
if [ $have_ffmpeg = 1 ]; then
  log "making 8 FLV segments with ffmpeg (testsrc2 with noise; about a minute or two)"
  ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -vf noise=alls=60:allf=t+u -t 80 \
    -c:v flv -q:v 2 -g 25 -f segment -segment_time 10 -segment_format flv "$segments/seg_%03d.flv"
else
  log "no ffmpeg: 8 segments of random bytes instead, and no ffmpeg row"
  for i in 0 1 2 3 4 5 6 7; do head -c $((280 << 20)) /dev/urandom >"$segments/seg_00$i.flv"; done
fi
mapfile -t inputs < <("$flvjoin" --list "$segments")
total=0
for i in "${!inputs[@]}"; do
  size=$(stat -c %s "${inputs[$i]}")
  if [ "$i" = 0 ]; then total=$((total + size)); else total=$((total + size - 32)); fi
done
# The same segments as a recorder writes them after every reconnect: each file after the first
# begins again with the last 2 s of the one before. The timeline join leaves the repeats out.
reconnect=$data/reconnect
[ $have_ffmpeg = 1 ] && python3 "$root/bench/reconnect_segments.py" 2 "$reconnect" "${inputs[@]}"
concat_list=$data/concat.txt
for f in "${inputs[@]}"; do printf "file '%s'\n" "$f"; done >"$concat_list"
out=$data/out
mkdir -p "$out"
cat_join() { { cat "$1"; shift; for f in "$@"; do tail -c +33 "$f"; done; } >"$out/cat.flv"; }
export -f cat_join
export out

tools=(flvjoin cfr cat)
# Random bytes are no FLV: the timeline join runs on ffmpeg's segments only.
[ $have_ffmpeg = 1 ] && tools+=(timeline reconnect ffmpeg)
[ $wine = 1 ] && tools+=(window)
[ $wine = 1 ] && [ $have_ffmpeg = 1 ] && tools+=(window_timeline wine_timeline wine_start)
log "joining $(gib $total) GiB, $runs runs of each: ${tools[*]}"
"$flvjoin" "$segments" >/dev/null 2>&1  # warms the page cache with the inputs
rm -f "$segments/all.flv"
if [ $have_ffmpeg = 1 ]; then
  # The timeline join's result, once: its size is where the window's timeline join ends, and its
  # checksum what the window's must have (the same engine).
  "$flvjoin" --timeline "$segments" >/dev/null 2>&1
  timeline_total=$(stat -c %s "$segments/all.flv")
  timeline_sum=$(md5sum <"$segments/all.flv")
  rm -f "$segments/all.flv"
fi
for _ in $(seq "$runs"); do
  for tool in "${tools[@]}"; do
    case $tool in
      flvjoin) timed "$data/join.flvjoin" "$flvjoin" "$segments" ;;
      timeline) timed "$data/join.timeline" "$flvjoin" --timeline "$segments" ;;
      reconnect)
        timed "$data/join.reconnect" "$flvjoin" --timeline "$reconnect"
        # Once: the repeats are left out, and only they: the same file as from the clean segments.
        if [ ! -e "$data/reconnect.checked" ]; then
          "$flvjoin" --timeline "$segments" >/dev/null 2>&1
          cmp -s "$segments/all.flv" "$reconnect/all.flv" || { log "the reconnect-heavy join differs from the clean one"; exit 1; }
          rm -f "$segments/all.flv"
          touch "$data/reconnect.checked"
        fi
        rm -f "$reconnect/all.flv" ;;
      wine_timeline) timed "$data/join.wine_timeline" "$session" run64 "$bench/win64/flvjoin.exe" --timeline "Z:${segments//\//\\}" ;;
      # What Wine's start and end of a console program add to flvjoin.exe's wall time.
      wine_start) timed "$data/join.wine_start" "$session" run64 "$bench/win64/flvjoin.exe" --version ;;
      cfr) timed "$data/join.cfr" python3 "$root/bench/cfr_join.py" "$out/cfr.flv" "${inputs[@]}" ;;
      cat) timed "$data/join.cat" bash -c 'cat_join "$@"' cat_join "${inputs[@]}" ;;
      ffmpeg) timed "$data/join.ffmpeg" ffmpeg -v error -y -f concat -safe 0 -i "$concat_list" -c copy "$out/ffmpeg.flv" ;;
      window | window_timeline)
        settle
        mode=join size=$total
        [ $tool = window_timeline ] && mode=timeline size=$timeline_total
        # Into a file, not a pipe: the file manager that the merge starts inherits the output
        # and would hold a pipe open.
        "$session" run64 "$bench/win64/window_bench.exe" $mode "$segments" "$size" >"$data/window.out"
        tr -d '\r' <"$data/window.out" | awk '$1 == "seconds" { print $2, "-" }' >>"$data/join.$tool"
        tr -d '\r' <"$data/window.out" | awk '$1 == "longest_answer_ms" { print $2 }' >>"$data/answer.$tool"
        tr -d '\r' <"$data/window.out" | awk '$1 == "question_seconds" { print $2 }' >>"$data/question.$tool" ;;
    esac
    if [ "$tool" = window_timeline ] || [ "$tool" = wine_timeline ]; then
      if [ ! -e "$data/$tool.checked" ]; then
        [ "$(md5sum <"$segments/all.flv")" = "$timeline_sum" ] || { log "$tool's timeline join differs from flvjoin --timeline's"; exit 1; }
        touch "$data/$tool.checked"
      fi
      rm -f "$segments/all.flv"
    fi
    if [ "$tool" = flvjoin ] || [ "$tool" = window ]; then
      [ "$(stat -c %s "$segments/all.flv")" = "$total" ] || { log "$tool wrote a wrong size"; exit 1; }
      rm -f "$segments/all.flv"
    fi
    if [ "$tool" = timeline ]; then
      [ -s "$segments/all.flv" ] || { log "flvjoin --timeline wrote no all.flv"; exit 1; }
      # Once: the timeline join must be a whole file, not a fast wrong one (every packet of the
      # inputs, as ffmpeg counts them).
      if [ $have_ffmpeg = 1 ] && [ ! -e "$data/timeline.checked" ]; then
        packets() { ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1" | awk '{ s += $1 } END { print s }'; }
        want=0
        for f in "${inputs[@]}"; do want=$((want + $(packets "$f"))); done
        [ "$(packets "$segments/all.flv")" = "$want" ] || { log "flvjoin --timeline lost packets"; exit 1; }
        touch "$data/timeline.checked"
      fi
      rm -f "$segments/all.flv"
    fi
    rm -f "$out"/*
  done
done
ref=$(cut -d' ' -f1 "$data/join.cfr" | median)
cat_seconds=$(cut -d' ' -f1 "$data/join.cat" | median)
rm -rf "$segments" "$reconnect"

# --- peak memory of flvjoin on 1 GiB and 5 GiB of sparse input ---
for gib_in in 1 5; do
  log "flvjoin on $gib_in GiB of sparse input"
  folder=$data/sparse$gib_in
  mkdir -p "$folder"
  for i in 0 1 2 3; do truncate -s $((gib_in << 28)) "$folder/part$i.flv"; done
  timed "$data/memory.$gib_in" "$flvjoin" "$folder"
  rm -rf "$folder"
done

# --- the timeline join on hostile inputs ---
hostile_rows >"$data/hostile.md"

# --- the scan: folders of 10 000 and 100 000 files, a tenth of them *.flv ---
for count in 10000 100000; do
  log "scans of a folder of $count files"
  folder=$data/scan$count
  python3 - "$folder" "$count" <<'EOF'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
for i in range(count):
    open(os.path.join(folder, f"clip{i:06d}" + (".flv" if i % 10 == 0 else ".dat")), "w").close()
EOF
  for _ in $(seq "$runs"); do
    start=$(now); "$flvjoin" --list "$folder" >/dev/null; end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }' >>"$data/scan.flvjoin.$count"
    start=$(now); ls -f "$folder" >/dev/null; end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }' >>"$data/scan.ls.$count"
  done
  if [ $wine = 1 ]; then
    wine_runs=$runs
    [ "$count" = 100000 ] && wine_runs=1
    for _ in $(seq "$wine_runs"); do
      "$session" run64 "$bench/win64/window_bench.exe" scan "$folder" >"$data/window.out"
      tr -d '\r' <"$data/window.out" | awk '$1 == "seconds" { print $2 }' >>"$data/scan.window.$count"
      entries=$(tr -d '\r' <"$data/window.out" | awk '$1 == "entries" { print $2 }')
      [ "$entries" = $((count / 10)) ] || { log "the window program listed $entries entries"; exit 1; }
      "$session" run64 "$bench/win64/window_bench.exe" dir "$folder" >"$data/dir.out"
      tr -d '\r' <"$data/dir.out" |
        awk '$1 == "seconds" { s = $2 } $1 == "start_seconds" { t = $2 } END { print s - t }' >>"$data/scan.dir.$count"
    done
  fi
  rm -rf "$folder"
done

# --- the table ---
row() {  # name file
  local seconds peak
  seconds=$(cut -d' ' -f1 "$2" | median)
  peak=$(cut -d' ' -f2 "$2" | median)
  awk -v n="$1" -v s="$seconds" -v p="$peak" -v t="$total" -v r="$ref" -v c="$cat_seconds" 'BEGIN {
    printf "| %s | %.2f | %.0f | %.2f | %.2f | %s |\n", n, s, t / 1048576 / s, r / s, c / s,
      (p == "-" ? "–" : sprintf("%.1f MiB", p / 1024)) }'
}
ms() { median <"$1" | awk '{ printf "%.0f ms", $1 * 1000 }'; }
{
  echo "Join of $(gib $total) GiB in $([ $have_ffmpeg = 1 ] && echo "8 FLV segments made by ffmpeg" || echo "8 files of random bytes"), median of $runs runs, warm page cache:"
  echo
  echo "| join | seconds | MiB/s | × copy_file_range | × cat | peak memory |"
  echo "|---|---:|---:|---:|---:|---:|"
  row "flvjoin (byte join)" "$data/join.flvjoin"
  [ $have_ffmpeg = 1 ] && row "flvjoin --timeline" "$data/join.timeline"
  [ $have_ffmpeg = 1 ] && row "flvjoin --timeline, each file repeating the last 2 s of the one before" "$data/join.reconnect"
  row "copy_file_range reference (bench/cfr_join.py)" "$data/join.cfr"
  row "cat + tail -c +33" "$data/join.cat"
  [ $have_ffmpeg = 1 ] && row "ffmpeg concat demuxer, -c copy" "$data/join.ffmpeg"
  [ $wine = 1 ] && row "window program under Wine (answer or click to full size)" "$data/join.window"
  [ -e "$data/join.window_timeline" ] && row "window program under Wine, timeline join (Yes to full size)" "$data/join.window_timeline"
  [ -e "$data/join.wine_timeline" ] && row "flvjoin.exe --timeline under Wine (wall time, start included)" "$data/join.wine_timeline"
  echo
  if [ $have_ffmpeg = 1 ]; then
    timeline_seconds=$(cut -d' ' -f1 "$data/join.timeline" | median)
    byte_seconds=$(cut -d' ' -f1 "$data/join.flvjoin" | median)
    ffmpeg_seconds=$(cut -d' ' -f1 "$data/join.ffmpeg" | median)
    awk -v t="$timeline_seconds" -v b="$byte_seconds" -v f="$ffmpeg_seconds" 'BEGIN {
      printf "flvjoin --timeline: %.2f× the speed of ffmpeg'"'"'s concat demuxer, %.2f× the speed of the byte join.\n\n", f / t, b / t }'
    reconnect_seconds=$(cut -d' ' -f1 "$data/join.reconnect" | median)
    awk -v t="$timeline_seconds" -v r="$reconnect_seconds" 'BEGIN {
      printf "On the reconnect-heavy copy (the same result): %.2f× the speed of the clean timeline join.\n\n", t / r }'
  fi
  if [ -e "$data/join.window_timeline" ]; then
    window_seconds=$(cut -d' ' -f1 "$data/join.window_timeline" | median)
    wine_seconds=$(cut -d' ' -f1 "$data/join.wine_timeline" | median)
    wine_start_seconds=$(cut -d' ' -f1 "$data/join.wine_start" | median)
    longest() { sort -g "$1" | tail -1; }
    question_seconds=$(median <"$data/question.window_timeline")
    awk -v w="$window_seconds" -v e="$wine_seconds" -v s="$wine_start_seconds" -v t="$timeline_seconds" \
        -v a="$(longest "$data/answer.window_timeline")" -v b="$(longest "$data/answer.window")" -v q="$question_seconds" 'BEGIN {
      printf "The window'"'"'s timeline join: %.2f× the speed of flvjoin.exe --timeline under Wine (%.2f× with Wine'"'"'s %.2f s start and end of a console program taken off flvjoin.exe'"'"'s time), %.2f× the speed of the native flvjoin --timeline (copy_file_range, which Wine does not offer); the question took %.2f s from the click to the screen; the longest wait for a WM_NULL answer while it joined: %.0f ms (byte join: %.0f ms), over all runs.\n\n", e / w, (e - s) / w, s, t / w, q, a, b }'
  fi
  echo "Peak memory of flvjoin on sparse inputs (four files; the output is written in full):"
  echo
  echo "| flvjoin, sparse input | seconds | peak memory |"
  echo "|---|---:|---:|"
  for gib_in in 1 5; do
    awk -v g="$gib_in" '{ printf "| %d GiB | %.2f | %.1f MiB |\n", g, $1, $2 / 1024 }' "$data/memory.$gib_in"
  done
  echo
  cat "$data/hostile.md"
  echo "Scans of a folder whose files are a tenth *.flv, median of $runs runs (under Wine at 100 000 files: one run):"
  echo
  echo "| scan | 10 000 files | 100 000 files |"
  echo "|---|---:|---:|"
  echo "| flvjoin --list | $(ms "$data/scan.flvjoin.10000") | $(ms "$data/scan.flvjoin.100000") |"
  echo "| ls -f | $(ms "$data/scan.ls.10000") | $(ms "$data/scan.ls.100000") |"
  if [ $wine = 1 ]; then
    echo "| window program under Wine: path box written → \"文件路径已就绪！等待合并...\" | $(ms "$data/scan.window.10000") | $(ms "$data/scan.window.100000") |"
    echo "| cmd /c dir /b under Wine (less the start of cmd) | $(ms "$data/scan.dir.10000") | $(ms "$data/scan.dir.100000") |"
  fi
} | tee "$bench/results.md"
