#!/usr/bin/env bash
# Prepares a demo folder for the simulator (its "Morlet.xml", a storage folder with the system
# settings and recorded data files), starts Morlet from it in the background and then the client
# against it. Morlet is stopped when the client exits.
#
#   scripts/run-demo.sh <bin folder>     (./run.sh calls it with the build's bin folder)
#   scripts/run-demo.sh --prepare <bin folder> [demo folder]
#       only prepares the demo folder (by default <bin folder>/../demo) and starts nothing; the
#       benchmark bench/client_demo/measure-demo.sh uses it.
set -euo pipefail

usage="usage: run-demo.sh [--prepare] <bin folder> [demo folder]"
prepare_only=0
if [ "${1:-}" = "--prepare" ]; then
  prepare_only=1
  shift
fi
bin="$(cd "${1:?$usage}" && pwd)"
demo="${2:-$(dirname "$bin")/demo}"
[ -x "$bin/Morlet" ] || { echo "run-demo.sh: $bin/Morlet not found" >&2; exit 1; }

mkdir -p "$demo/storage" "$demo/data"

# The simulator reads its settings from its own folder, so it runs from a copy in the demo
# folder; its libraries stay in the bin folder.
cp -f "$bin/Morlet" "$demo/Morlet"

cat >"$demo/Morlet.xml" <<'XML'
<?xml version="1.0"?>
<Morlet>
  <Version>1</Version>
  <Loop>1</Loop>
  <ManualPlayback>0</ManualPlayback>
  <ResumeRestarts>0</ResumeRestarts>
  <OutputMode>0</OutputMode>
  <StorageDir>storage</StorageDir>
  <IsQuorvel>0</IsQuorvel>
  <Modes>
    <Mode><Name>Free</Name></Mode>
    <Mode><Name>Video</Name></Mode>
    <Mode><Name>Calibration</Name></Mode>
  </Modes>
  <Nodes>
    <Node isServer="1"><Id>1000</Id><Type>Station</Type><Model>Simulator</Model></Node>
    <Node><Id>1001</Id><Type>Sensor</Type><Model>Sim Sensor</Model></Node>
    <Node><Id>1002</Id><Type>Sensor</Type><Model>Sim Sensor</Model></Node>
  </Nodes>
</Morlet>
XML

sensor() { # name serial
  cat <<XML
        <Sensor>
          <Name>$1</Name>
          <SerialNumber>$2</SerialNumber>
          <Enabled>1</Enabled>
          <VertexView>0</VertexView>
          <Orientation>0</Orientation>
          <Clip>0</Clip>
          <XMin>0</XMin>
          <XMax>0</XMax>
        </Sensor>
XML
}

# The system settings the client's tree and pages read: one group with the two sensors.
# Kept when present, so what the client wrote in an earlier run stays.
if [ ! -f "$demo/storage/Settings.xml" ]; then
  {
    cat <<'XML'
<?xml version="1.0"?>
<SensorGroup>
  <Exposure>0</Exposure>
  <VideoMode><Sensor>4294967295</Sensor></VideoMode>
  <FreeMode><OutputBatchCount>1</OutputBatchCount></FreeMode>
  <CalibrationTarget>
    <Vertex><X>0</X><Z>0</Z></Vertex>
    <Vertex><X>0</X><Z>300</Z></Vertex>
    <Vertex><X>300</X><Z>300</Z></Vertex>
    <Vertex><X>300</X><Z>0</Z></Vertex>
  </CalibrationTarget>
  <Members>
    <Group>
      <Name>Group 0</Name>
      <Members>
XML
    sensor "Sensor 0" 1001
    sensor "Sensor 1" 1002
    cat <<'XML'
      </Members>
    </Group>
  </Members>
</SensorGroup>
XML
  } >"$demo/storage/Settings.xml"
fi

cat >"$demo/storage/Id.xml" <<'XML'
<?xml version="1.0"?>
<Id><SerialNumber>1000</SerialNumber><Model>Simulator</Model></Id>
XML

# Recorded data to play: the demo set when mkcapture offers one, and a plain 100 Hz stream.
if [ -x "$bin/mkcapture" ]; then
  usage="$("$bin/mkcapture" 2>&1 || true)"
  if grep -q 'mkcapture demo' <<<"$usage"; then
    "$bin/mkcapture" demo "$demo/data"
  fi
  "$bin/mkcapture" stream "$demo/data/stream_100hz.kdat" 1000 10000 4096
else
  echo "run-demo.sh: mkcapture not built; no demo data files." >&2
fi

[ "$prepare_only" -eq 1 ] && exit 0

export LD_LIBRARY_PATH="$bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
(cd "$demo" && exec ./Morlet) &
morlet=$!
stop_morlet() {
  if kill -0 "$morlet" 2>/dev/null; then
    kill -TERM "$morlet" 2>/dev/null || true
    wait "$morlet" 2>/dev/null || true
  fi
}
trap stop_morlet EXIT INT TERM

echo "Morlet runs from $demo; its data files are in $demo/data."
if [ -x "$bin/Tavin" ]; then
  "$bin/Tavin" || true
else
  echo "The client is not built; close Morlet with Exit when done."
  wait "$morlet" || true
fi
