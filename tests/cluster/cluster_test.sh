#!/usr/bin/env bash
# Three SSH hosts on this machine, each a network namespace on a bridge with
# its own address and its own sshd (a key made for the run), and GNU parallel
# spreading batches over them: thumbnails with stillreel, JSON with scanreel,
# one slide show per folder with photoreel. Part way through the first batch
# one host's sshd is killed; the batch is resumed from its job log on the
# two hosts left. Every output must then exist once and equal what a local
# run writes. Everything started here is stopped on the way out, and all
# traffic stays on the namespaces' addresses.
#
# Usage: cluster_test.sh BINDIR [FIGURES]   (BINDIR: a build's src folder or a
# folder of the programs;
# FIGURES, when given, receives the timings as lines of text)
# Exit status 77 (a skip for CTest) where the machine cannot make network
# namespaces or lacks the tools, with the reason.
set -euo pipefail

# A build's src folder (src/<program>/<program>) or a folder of programs.
prog() { if [ -x "$1/$2/$2" ]; then echo "$1/$2/$2"; else echo "$1/$2"; fi; }
STILLREEL=$(prog "$1" stillreel)
SCANREEL=$(prog "$1" scanreel)
PHOTOREEL=$(prog "$1" photoreel)
FIGURES=${2:-}
skip() { echo "cluster_test: skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
for tool in ip sshd ssh ssh-keygen parallel rsync convert python3; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (tools/setup.sh installs it)"
done
SSHD=$(command -v sshd)

ID=$$
NET=10.213.$((ID % 200 + 20))
BRIDGE=twbr$((ID % 100000))
HOSTS=(1 2 3)
WORK=$(mktemp -d /tmp/tw-cluster-XXXXXX)
PIDS=()

cleanup() {
  set +e
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for h in "${HOSTS[@]}"; do
    [ -f "$WORK/sshd$h.pid" ] && kill "$(cat "$WORK/sshd$h.pid")" 2>/dev/null
    ip netns del "tw$ID-$h" 2>/dev/null
  done
  ip link del "$BRIDGE" 2>/dev/null
  [ -n "${KEEP_CLUSTER_WORK:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

ip netns add "tw$ID-probe" 2>/dev/null || skip "this machine cannot make network namespaces"
ip netns del "tw$ID-probe"
ip link add "$BRIDGE" type bridge || skip "this machine cannot make a bridge"
ip addr add "$NET.254/24" dev "$BRIDGE"
ip link set "$BRIDGE" up

# The hosts: a key pair for the client, one host key, sshd per namespace
# listening only on its own address.
ssh-keygen -q -t ed25519 -N '' -f "$WORK/client_key"
ssh-keygen -q -t ed25519 -N '' -f "$WORK/host_key"
cp "$WORK/client_key.pub" "$WORK/authorized_keys"
mkdir -p /run/sshd
cat > "$WORK/ssh_config" <<EOF
Host *
  User root
  IdentityFile $WORK/client_key
  IdentitiesOnly yes
  BatchMode yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
  ConnectTimeout 30
  ServerAliveInterval 10
  ServerAliveCountMax 6
EOF
start_sshd() {
  local h=$1
  ip netns exec "tw$ID-$h" "$SSHD" -f "$WORK/sshd$h.config" -E "$WORK/sshd$h.log"
  for _ in $(seq 50); do
    [ -s "$WORK/sshd$h.pid" ] && ssh -F "$WORK/ssh_config" "$NET.$h" true 2>/dev/null && return 0
    sleep 0.1
  done
  echo "cluster_test: sshd of host $h did not start:"; cat "$WORK/sshd$h.log"; exit 1
}
for h in "${HOSTS[@]}"; do
  ns="tw$ID-$h"
  ip netns add "$ns"
  ip link add "tw$ID-v$h" type veth peer name eth0 netns "$ns"
  ip link set "tw$ID-v$h" master "$BRIDGE" up
  ip netns exec "$ns" ip addr add "$NET.$h/24" dev eth0
  ip netns exec "$ns" ip link set eth0 up
  ip netns exec "$ns" ip link set lo up
  cat > "$WORK/sshd$h.config" <<EOF
ListenAddress $NET.$h
Port 22
HostKey $WORK/host_key
AuthorizedKeysFile $WORK/authorized_keys
PidFile $WORK/sshd$h.pid
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
MaxStartups 100
MaxSessions 100
EOF
  start_sshd "$h"
done
# Four jobs at a time per host: a job's time is mostly the connection's
# round trips (transfer in, command, transfer back, clean up), not work.
printf '%s\n' "4/$NET.1" "4/$NET.2" "4/$NET.3" > "$WORK/hosts"
printf '%s\n' "4/$NET.1" "4/$NET.3" > "$WORK/hosts-left"

# The inputs: 100 movies (a shape of its own colour and size each) and 40
# folders of three photographs.
cd "$WORK"
mkdir -p movies albums local
python3 - <<'EOF'
import struct
def tag(i, body):
    return struct.pack('<H', i << 6 | len(body)) + body if len(body) < 63 else struct.pack('<HI', i << 6 | 63, len(body)) + body
def bits(fields):
    out, acc, n = bytearray(), 0, 0
    for v, w in fields:
        acc = acc << w | (v & ((1 << w) - 1)); n += w
        while n >= 8:
            out.append(acc >> (n - 8) & 0xFF); n -= 8
    if n: out.append(acc << (8 - n) & 0xFF)
    return bytes(out)
for i in range(100):
    w, h = 2000 + 40 * i, 1500 + 20 * i
    rect = bits([(15, 5), (0, 15), (w, 15), (0, 15), (h, 15)])
    # One solid fill, no line styles; records: a move to (0, 0) taking fill
    # 1 on the right, four straight edges round the rectangle, the end.
    fill = bytes([1, 0x00, (i * 37) % 256, (i * 91) % 256, (i * 13) % 256, 0])
    recs = [(0, 1), (0, 1), (0, 1), (1, 1), (0, 1), (1, 1), (15, 5), (0, 15), (0, 15), (1, 1)]
    def line(dx, dy):  # 16-bit straight edge, horizontal or vertical
        return [(1, 1), (1, 1), (14, 4), (0, 1), (1 if dy else 0, 1), (dy if dy else dx, 16)]
    recs += line(w, 0) + line(0, h) + line(-w, 0) + line(0, -h) + [(0, 6)]
    shape = struct.pack('<H', 1) + rect + fill + bytes([0x10]) + bits(recs)
    place = bytes([0x06]) + struct.pack('<HH', 1, 1) + bytes([0])
    body = bits([(15, 5), (0, 15), (w + 400, 15), (0, 15), (h + 400, 15)]) + struct.pack('<HH', 12 << 8, 1)
    body += tag(9, bytes([255, 255, 255])) + tag(2, shape) + tag(26, place) + tag(1, b'') + tag(0, b'')
    open('movies/m%03d.swf' % i, 'wb').write(b'FWS\x08' + struct.pack('<I', 8 + len(body)) + body)
EOF
for a in $(seq -w 1 40); do
  mkdir -p "albums/a$a"
  for k in 1 2 3; do
    convert -size 96x64 "gradient:#$(printf '%02x%02x%02x' $((10#$a * 5)) $((k * 70)) 200)-#202020" -rotate $((10#$a * 7 + k)) \
      -gravity center -extent 96x64 -quality 85 "albums/a$a/$k.jpg"
  done
done
ls movies > /dev/null

SSH="ssh -F $WORK/ssh_config"
# The same commands, local, for the expected bytes.
ls movies/*.swf | parallel -j 8 "$STILLREEL" -f 1 -o local/{/.}.png {}
ls movies/*.swf | parallel -j 8 "$SCANREEL" --json -o local/{/.}.json {}
ls -d albums/a* | parallel -j 8 "$PHOTOREEL" -o local/{/}.swf {}/1.jpg {}/2.jpg {}/3.jpg

now() { date +%s.%N; }

# Batch 1, thumbnails: host 2's sshd and its sessions are killed once a
# third of the jobs are logged; the run fails for the jobs that ran there
# then and that it could not start there after. Each host's connection is
# shared by its jobs (--controlmaster), as a real run over SSH should.
t0=$(now)
ls movies/*.swf | parallel --controlmaster --sshloginfile hosts --ssh "$SSH" --joblog run1.log --workdir ... \
  --transferfile {} --return {.}.png --cleanup "$STILLREEL" -f 1 -o {.}.png {} > run1.out 2>&1 &
PARALLEL_PID=$!
PIDS+=("$PARALLEL_PID")
for _ in $(seq 600); do
  [ -f run1.log ] && [ "$(wc -l < run1.log)" -ge 34 ] && break
  sleep 0.1
done
# The host goes: its sshd and every session it serves, the jobs inside too.
ip netns pids "tw$ID-2" | xargs -r kill 2>/dev/null || true
rm -f sshd2.pid
status=0
wait "$PARALLEL_PID" || status=$?
t1=$(now)
failed=$(awk 'NR > 1 && $7 != 0' run1.log | wc -l)
echo "batch 1: parallel exited $status, $failed failed jobs of $(($(wc -l < run1.log) - 1))"
[ "$failed" -gt 0 ] || { echo "cluster_test: killing host 2 failed no job"; exit 1; }
# Resumed on the two hosts left: only the failed jobs run again.
ls movies/*.swf | parallel --controlmaster --sshloginfile hosts-left --ssh "$SSH" --joblog run1.log --resume-failed --workdir ... \
  --transferfile {} --return {.}.png --cleanup "$STILLREEL" -f 1 -o {.}.png {} >> run1.out 2>&1 || true
# A job whose host was lost between its command and the transfer of its
# result is logged as done without the result: the inputs still without a
# thumbnail run once more.
for m in movies/*.swf; do [ -e "${m%.swf}.png" ] || echo "$m"; done > missing1
lost=$(wc -l < missing1)
[ "$lost" -eq 0 ] || parallel --controlmaster --sshloginfile hosts-left --ssh "$SSH" --joblog run1b.log --retries 3 --workdir ... \
  --transferfile {} --return {.}.png --cleanup "$STILLREEL" -f 1 -o {.}.png {} < missing1 >> run1.out 2>&1 || true
t2=$(now)
rerun=$(($(wc -l < run1.log) - 1 - 100))

# Batches 2 and 3, JSON and slide shows, on the two hosts left.
ls movies/*.swf | parallel --controlmaster --sshloginfile hosts-left --ssh "$SSH" --joblog run2.log --retries 3 --workdir ... \
  --transferfile {} --return {.}.json --cleanup "$SCANREEL" --json -o {.}.json {} > run2.out 2>&1 || true
# A loaded machine can drop a job's connection: as a user would, run the
# inputs still without an output again (at most twice).
settle() {  # settle EXT INPUTS... -- COMMAND...
  local ext=$1 round
  shift
  local inputs=()
  while [ "$1" != "--" ]; do inputs+=("$1"); shift; done
  shift
  for round in 1 2; do
    for i in "${inputs[@]}"; do [ -e "${i%.*}.$ext" ] || echo "$i"; done > missing-$ext
    [ -s "missing-$ext" ] || return 0
    echo "settling $(wc -l < missing-$ext) $ext outputs (round $round)" >> settled
    parallel --controlmaster --sshloginfile hosts-left --ssh "$SSH" --retries 3 --workdir ... "$@" < "missing-$ext" \
      >> settle.out 2>&1 || true
  done
}
settle json movies/*.swf -- --transferfile {} --return {.}.json --cleanup "$SCANREEL" --json -o {.}.json {}
settle png movies/*.swf -- --transferfile {} --return {.}.png --cleanup "$STILLREEL" -f 1 -o {.}.png {}
t3=$(now)
# A folder travels as one file: each album packed, unpacked on the host.
for a in albums/a[0-9][0-9]; do tar -cf "$a.tar" "$a"; done
ls albums/*.tar | parallel --controlmaster --sshloginfile hosts-left --ssh "$SSH" --joblog run3.log --retries 3 --workdir ... \
  --transferfile {} --return {.}.swf --cleanup \
  "tar -xf {} && $PHOTOREEL -o {.}.swf {.}/1.jpg {.}/2.jpg {.}/3.jpg" > run3.out 2>&1 || true
settle swf albums/*.tar -- --transferfile {} --return {.}.swf --cleanup \
  "tar -xf {} && $PHOTOREEL -o {.}.swf {.}/1.jpg {.}/2.jpg {.}/3.jpg"
t4=$(now)

# Every output once, equal to the local one, nothing else left behind.
fail=0
for m in movies/*.swf; do
  b=$(basename "${m%.swf}")
  for ext in png json; do
    cmp -s "movies/$b.$ext" "local/$b.$ext" || { echo "cluster_test: movies/$b.$ext differs from the local run"; fail=1; }
  done
done
for a in albums/a[0-9][0-9]; do
  cmp -s "$a.swf" "local/$(basename "$a").swf" || { echo "cluster_test: $a.swf differs from the local run"; fail=1; }
done
[ "$(ls -A movies | wc -l)" -eq 300 ] || { echo "cluster_test: movies/ holds $(ls -A movies | wc -l) files, not 300"; fail=1; }
[ "$(ls -A albums | wc -l)" -eq 120 ] || { echo "cluster_test: albums/ holds $(ls -A albums | wc -l) entries, not 120"; fail=1; }
[ -e settled ] && cat settled
if [ "$fail" -ne 0 ]; then
  tail -n 20 run1.out run2.out run3.out run1.log settle.out 2>/dev/null
  exit 1
fi

rate() { python3 -c "import sys; print('%.1f' % (float(sys.argv[1]) / (float(sys.argv[3]) - float(sys.argv[2])) / float(sys.argv[4])))" "$@"; }
report=$(cat <<EOF
thumbnails: 100 movies, host 2 lost after $(( $(awk 'NR > 1' run1.log | wc -l) - rerun - failed )) jobs done; $failed failed and $lost done without their result, resumed on 2 hosts in $(python3 -c "print('%.1f' % ($t2 - $t1))") s
thumbnails before the loss: $(rate $(( $(awk 'NR > 1' run1.log | wc -l) - rerun - failed )) "$t0" "$t1" 3) files/s per host (3 hosts, the failed jobs included)
json: 100 movies, $(rate 100 "$t2" "$t3" 2) files/s per host (2 hosts)
slide shows: 40 folders of 3 photographs, $(rate 40 "$t3" "$t4" 2) folders/s per host (2 hosts)
EOF
)
echo "$report"
[ -n "$FIGURES" ] && echo "$report" > "$FIGURES"
echo "cluster_test: all outputs once and equal to the local run"
