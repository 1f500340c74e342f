#!/usr/bin/env bash
# Builds tolvar (all of it, so that `cmake --install build/release` can follow), starts a
# local Forgejo sandbox on loopback (a fake Forgejo API over HTTPS with a throw-away CA, and
# a kubectl stand-in that serves the pod's log files), and tours `tolvar ci logs`.
# Everything stops and is removed at the end, and on Ctrl-C at any moment (a second
# Ctrl-C while the sandbox goes does not cut that short).
# Usage: scripts/demo.sh [--keep]
#   --keep   after the tour, keep the sandbox up and print what to paste into another
#            terminal to try tolvar and its completion against it; Ctrl-C stops it
# With TOLVAR_BIN set, the tour runs that binary and nothing is installed or built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

keep=false
case ${1:-} in
  "") ;;
  --keep) keep=true ;;
  *)
    echo "usage: scripts/demo.sh [--keep]" >&2
    exit 2
    ;;
esac

work=
server_pid=
cleanup() {
  trap '' INT TERM HUP # once begun, the cleanup runs to its end
  set +e               # a failing kill or wait must not stop it either
  if [ -n "$server_pid" ]; then
    # The server leads a process group, with the openssl it runs while it starts.
    kill -TERM -- "-$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    for _ in $(seq 50); do
      kill -0 -- "-$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    server_pid=
  fi
  [ -n "$work" ] && rm -rf "$work"
  work=
}
# The demo ends by the signal it got, as the shell that started it expects.
on_signal() {
  cleanup
  trap - "$1" EXIT
  kill -s "$1" $$
}
stop_on_signals() {
  trap 'on_signal INT' INT
  trap 'on_signal TERM' TERM
  trap 'on_signal HUP' HUP
}
trap cleanup EXIT
stop_on_signals

if [ -n "${TOLVAR_BIN:-}" ]; then
  bin=$(cd "$(dirname "$TOLVAR_BIN")" && pwd)/$(basename "$TOLVAR_BIN")
else
  bash scripts/setup.sh --demo
  cmake --preset release >/dev/null
  if ! out=$(cmake --build --preset release 2>&1); then
    printf '%s\n' "$out" >&2
    exit 1
  fi
  bin=$root/build/release/src/tolvar
fi

# Everything below talks to 127.0.0.1 only: a proxy from the environment must not see it.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY

work=$(mktemp -d)
mkdir "$work/tmp"
# The Python steps hold Ctrl-C off until they end (a second or two), so that it never
# shows as a traceback; the demo then stops.
(trap '' INT && exec python3 demo/make_sandbox.py "$work") >/dev/null
idle=600
$keep && idle=1800
# A signal while the server starts waits until its pid is known. The server gets a
# process group of its own (set -m for this one job) and keeps its CA in the sandbox.
pending=
trap 'pending=INT' INT
trap 'pending=TERM' TERM
trap 'pending=HUP' HUP
set -m
TMPDIR=$work/tmp python3 tests/e2e/support/forgejo_server.py --data "$work/dataset.json" \
  --port 0 --ready-file "$work/ready.json" --idle-timeout "$idle" \
  </dev/null 2>"$work/server.log" >&2 &
server_pid=$!
set +m
stop_on_signals
[ -z "$pending" ] || on_signal "$pending"
for _ in $(seq 100); do
  [ -s "$work/ready.json" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/ready.json" ] || { echo "demo: the sandbox server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
ready=$(trap '' INT && exec python3 -c 'import json, sys
ready = json.load(open(sys.argv[1]))
print(ready["port"])
print(ready["ca_file"])' "$work/ready.json")
port=${ready%%$'\n'*}
ca=${ready#*$'\n'}

# The stand-in answers `kubectl exec ... -- cat PATH` from the sandbox's pod tree.
mkdir -p "$work/bin"
cp tests/e2e/support/fake_kubectl "$work/bin/kubectl"
token=demo-token-not-a-secret
export PATH="$work/bin:$PATH" FAKE_KUBECTL_ROOT="$work/pod"
export SSL_CERT_FILE="$ca" FORGEJO_TOKEN="$token"
host=127.0.0.1:$port

bold='' plain=''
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
echo
echo "# The log of the task that failed in run 47: the job's own errors, as its runner wrote them."
show ci logs --task "$failing" --logs
# Every log line starts with a timestamp; leave those out to see the shape of the output.
no_log_lines='^[0-9]{4}-[0-9]{2}-[0-9]{2}T'
echo
echo "# On purpose, the sandbox's pod has no log file for one task of run 48 (as when a log"
echo "# is past its retention or in object storage): its error shows, the other logs still print."
printf '\n%s$ tolvar ci logs --run 48 --logs 2>&1 | grep -vE %s%s\n' "$bold" "'$no_log_lines'" "$plain"
"$bin" ci logs --run 48 --logs --host "$host" 2>&1 | grep -vE "$no_log_lines"

echo
if ! $keep; then
  echo "Done: the sandbox is stopped and its files are removed."
  echo
  echo "${bold}Try it yourself${plain}: scripts/demo.sh --keep runs the same tour, keeps the sandbox up"
  echo "and prints what to paste into another terminal. Then Tab completes the live run numbers,"
  echo "pull requests and branches of the sandbox: tolvar ci logs --run <TAB>, --pr <TAB>, --branch <TAB>."
  exit 0
fi

# The folder of the binary toured, put first on PATH in the other terminal.
bin_dir=$(dirname "$bin")
cat <<TXT
${bold}Try it yourself${plain}: the sandbox stays up until Ctrl-C here (or $((idle / 60)) minutes without a request).
In another terminal, paste into bash or zsh:

  export PATH="$work/bin:$bin_dir:\$PATH"
  export FAKE_KUBECTL_ROOT="$work/pod" SSL_CERT_FILE="$ca" FORGEJO_TOKEN=$token
  export no_proxy="127.0.0.1,\$no_proxy" NO_PROXY="127.0.0.1,\$NO_PROXY"
  source <(tolvar completion bash)     # zsh: source <(tolvar completion zsh), after compinit

or into fish:

  set -gx PATH "$work/bin" "$bin_dir" \$PATH
  set -gx FAKE_KUBECTL_ROOT "$work/pod"; set -gx SSL_CERT_FILE "$ca"; set -gx FORGEJO_TOKEN $token
  set -gx no_proxy "127.0.0.1,\$no_proxy"; set -gx NO_PROXY "127.0.0.1,\$NO_PROXY"
  tolvar completion fish | source

then press Tab after each of these:

  tolvar ci logs --host $host --run <TAB>
  tolvar ci logs --host $host --pr <TAB>
  tolvar ci logs --host $host --branch <TAB>
  tolvar ci logs --host $host --run 47 --task <TAB>
TXT
wait "$server_pid"
