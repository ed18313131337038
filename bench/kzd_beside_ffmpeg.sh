# Sourced by the scripts that time kzd beside ffmpeg: checks that ffmpeg is
# there, builds kzd and the plug-in in $build (configured for Release when
# new), and sets $build to its absolute path and $kzd to the tool.
if ! command -v ffmpeg >/dev/null; then
  echo "ffmpeg is needed (the Debian package ffmpeg)" >&2
  exit 1
fi
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target kzd WirloKZD >/dev/null
build=$(cd "$build" && pwd)
kzd=$build/bin/kzd
