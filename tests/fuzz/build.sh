# Sourced by the fuzz scripts: builds the fuzz targets with clang (libFuzzer,
# address and undefined-behaviour sanitizers) in build/fuzz, and names them.
fuzz_build=build/fuzz
# Each target's committed corpus lives in tests/fuzz/corpus/<target>.
fuzz_targets=(stream_fuzz preset_fuzz pack_fuzz compact_song_fuzz midi_fuzz)

build_fuzz_targets() {
  CC=clang CXX=clang++ cmake -S . -B "$fuzz_build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVELUNE_FUZZ=ON -DTARVELUNE_TESTS=ON -DTARVELUNE_BENCH=OFF \
    -DTARVELUNE_SANITIZE=address,undefined >/dev/null
  cmake --build "$fuzz_build" --target "${fuzz_targets[@]}" fuzz_seeds
}

# The options every run shares: inputs up to twice the embedded song, a
# hang or a runaway allocation counts as a finding.
fuzz_options=(-max_len=131072 -timeout=10 -rss_limit_mb=2048)
