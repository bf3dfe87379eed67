#!/bin/sh
# Rewrites the kept LiveKit fixtures: the protocol package's encoding of every
# server message the client reads (fixtures/NAME.bin, also the fuzzer's
# seeds) and protoc's raw reading of each (fixtures/NAME.txt) for review.
#   tests/service/livekit/refresh-fixtures.sh [BUILD_DIR]
# Needs a built tree (npm ci ran there) and protoc (make deps).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../build}
oracle=$build/tests/calls/livekit
[ -f "$oracle/node_modules/@livekit/protocol/package.json" ] || { echo "no $oracle/node_modules: build the tree first" >&2; exit 1; }
cp "$here/codec.cjs" "$oracle/codec.cjs"
rm -f "$here"/fixtures/*.bin "$here"/fixtures/*.txt
(cd "$oracle" && node codec.cjs responses "$here/fixtures")
for f in "$here"/fixtures/*.bin; do
  protoc --decode_raw < "$f" > "${f%.bin}.txt"
done
