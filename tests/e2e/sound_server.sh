# Sourced by the end-to-end tests: a private PulseAudio daemon whose default
# sink writes exactly what it plays to a FIFO, which is read into a file.
#
# The daemon runs as whoever runs the test (root in CI) in a private runtime
# directory, loads only the modules named here, never exits on idle and is
# killed by the EXIT trap. A pipe sink timed by the system clock plays at the
# real rate without a sound card and never rewinds, so the recording holds
# every frame a client played, from its first. It does drop what finds its
# FIFO full, so the reader widens the FIFO to many seconds, and the server
# logs at debug level, where it reports such drops (recorder_losses).

e2e_dir=$(mktemp -d /tmp/tarvelune-e2e.XXXXXX)
e2e_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
server_pid=
reader_pid=

stop_sound_server() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "$reader_pid" ]; then kill "$reader_pid" 2>/dev/null || true; wait "$reader_pid" 2>/dev/null || true; fi
  server_pid=
  reader_pid=
}

e2e_cleanup() {
  stop_sound_server
  if [ -n "${WINEPREFIX:-}" ] && command -v wineserver >/dev/null; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$e2e_dir"
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Everything PulseAudio keeps lives in the temporary directory, and no client
# may start a daemon of its own.
mkdir -p "$e2e_dir/run" "$e2e_dir/home" "$e2e_dir/state"
chmod 700 "$e2e_dir/run"
export XDG_RUNTIME_DIR="$e2e_dir/run"
export PULSE_RUNTIME_PATH="$e2e_dir/run/pulse"
export PULSE_STATE_PATH="$e2e_dir/state"
export HOME="$e2e_dir/home"
echo "autospawn = no" > "$e2e_dir/client.conf"
export PULSE_CLIENTCONFIG="$e2e_dir/client.conf"
export PULSE_SERVER="unix:$e2e_dir/run/native"
unset DISPLAY WAYLAND_DISPLAY

start_sound_server() {
  local fifo="$e2e_dir/sink.fifo"
  rm -f "$fifo" "$e2e_dir/recording.raw"
  mkfifo "$fifo"
  python3 "$e2e_scripts/recorder.py" "$fifo" "$e2e_dir/recording.raw" &
  reader_pid=$!
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --log-level=debug --log-target="file:$e2e_dir/pulse.log" \
    -L "module-native-protocol-unix socket=$e2e_dir/run/native auth-anonymous=1" \
    -L "module-pipe-sink sink_name=recorder file=$fifo format=s16le rate=44100 channels=2 use_system_clock_for_timing=yes" \
    >"$e2e_dir/pulse.out" 2>&1 &
  server_pid=$!
  local tries=0
  until pactl info >/dev/null 2>&1 && [ -e "$e2e_dir/recording.raw" ]; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { cat "$e2e_dir/pulse.out" "$e2e_dir/pulse.log" >&2 2>/dev/null; fail "the sound server did not start"; }
    kill -0 "$server_pid" 2>/dev/null || { cat "$e2e_dir/pulse.out" >&2; fail "the sound server exited"; }
    kill -0 "$reader_pid" 2>/dev/null || fail "the recorder exited"
    sleep 0.1
  done
  pactl set-default-sink recorder
}

# The bytes the sink has written so far; what a run adds after it is its take.
recording_size() { stat -c %s "$e2e_dir/recording.raw"; }

# The bytes of the server's log so far; recorder_losses reads what follows.
log_size() { stat -c %s "$e2e_dir/pulse.log" 2>/dev/null || echo 0; }

# recorder_losses FROM: bytes the pipe sink dropped since log byte FROM. Any
# loss means the recording is not what was played, whoever played it.
recorder_losses() {
  tail -c +$(($1 + 1)) "$e2e_dir/pulse.log" |
    awk '# A run of drops is announced with its first chunk and summed up
         # once a chunk gets through again.
         function bytes() { for (i = 1; i <= NF; i++) if ($i == "bytes") return $(i - 1) }
         /Pipe-sink just dropped [0-9]+ bytes/ { lost += run; run = bytes() }
         /Pipe-sink continuously dropped [0-9]+ bytes/ { run = bytes() }
         END { print lost + run + 0 }'
}

# take FROM OUT: copies what was recorded after byte FROM, once the sink has
# written a little of the silence behind the end.
take() {
  sleep 0.5
  tail -c +$(($1 + 1)) "$e2e_dir/recording.raw" > "$2"
}

# run_in_terminal OUTPUT_PREFIX COMMAND...: runs the command in a
# pseudo-terminal (so it can set a title) under /usr/bin/time. Leaves
# PREFIX.tty (what the terminal received), PREFIX.err (standard error),
# PREFIX.status (exit status) and PREFIX.time ("wall user system" seconds).
run_in_terminal() {
  local prefix=$1; shift
  local cmd
  printf -v cmd '%q ' "$@"
  script -qefc "/usr/bin/time -o $prefix.time -f '%e %U %S' $cmd 2>$prefix.err" "$prefix.tty" </dev/null >/dev/null && status=0 || status=$?
  echo "$status" > "$prefix.status"
}

# Seconds of audio in a raw 16-bit stereo file.
raw_seconds() { awk -v bytes="$(stat -c %s "$1")" 'BEGIN { printf "%.2f", bytes / 176400 }'; }
