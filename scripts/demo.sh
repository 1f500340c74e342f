#!/usr/bin/env bash
# Builds tolvar, starts a local Forgejo sandbox on loopback (a fake Forgejo API over
# HTTPS with a throw-away CA, and a kubectl stand-in that serves the pod's log files),
# and tours `tolvar ci logs`. Everything stops and is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tolvar >/dev/null
bin=$root/build/release/src/tolvar

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

python3 demo/make_sandbox.py "$work" >/dev/null
python3 tests/e2e/support/forgejo_server.py --data "$work/dataset.json" --port 0 \
  --ready-file "$work/ready.json" --idle-timeout 600 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/ready.json" ] && break; sleep 0.1; done
[ -s "$work/ready.json" ] || { echo "demo: the sandbox server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$work/ready.json")
ca=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ca_file"])' "$work/ready.json")

# The stand-in answers `kubectl exec ... -- cat PATH` from the sandbox's pod tree.
mkdir -p "$work/bin"
cp tests/e2e/support/fake_kubectl "$work/bin/kubectl"
export PATH="$work/bin:$PATH" FAKE_KUBECTL_ROOT="$work/pod"
export SSL_CERT_FILE="$ca" FORGEJO_TOKEN="demo-token-not-a-secret"
host=127.0.0.1:$port

bold= plain=
if [ -t 1 ]; then
  bold=$(tput bold 2>/dev/null || true)
  plain=$(tput sgr0 2>/dev/null || true)
fi
show() {
  printf '\n%s$ tolvar %s%s\n' "$bold" "$*" "$plain"
  "$bin" "$@" --host "$host"
}

echo "Sandbox: Forgejo API at https://$host (throw-away CA), kubectl stand-in on PATH."
echo "Each command below also gets --host $host."

show ci logs
show ci logs --pr 42
show ci logs --run 47
failing=$("$bin" ci logs --run 47 --host "$host" | awk '$2 == "failure" { print $1; exit }')
show ci logs --task "$failing" --logs
# Every log line starts with a timestamp; leave those out to see the shape of the output.
no_log_lines='^[0-9]{4}-[0-9]{2}-[0-9]{2}T'
printf '\n%s$ tolvar ci logs --run 48 --logs 2>&1 | grep -vE %s%s\n' "$bold" "'$no_log_lines'" "$plain"
"$bin" ci logs --run 48 --logs --host "$host" 2>&1 | grep -vE "$no_log_lines"

echo
echo "Done: the sandbox is stopped and its files are removed."
