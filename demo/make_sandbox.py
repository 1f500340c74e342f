#!/usr/bin/env python3
"""Writes the demo sandbox: a Forgejo data set and the zstd task logs of its pod.

    make_sandbox.py OUT_DIR

OUT_DIR/dataset.json   runs (with their stored refs on the side), tasks and pull
                       requests for the fake Forgejo server, shaped as a real one's
OUT_DIR/pod/...        the pod's file system as the kubectl stand-in serves it:
                       /data/gitea/actions_log/<repo>/<bucket>/<task>.log.zst

The data is generated from a fixed seed, so every demo shows the same numbers.
"""
import datetime
import json
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "e2e"))
from support.pod import log_path  # noqa: E402

REPO = "orvanel/tolvar"
OWNER, NAME = REPO.split("/")
START = datetime.datetime(2026, 12, 1, 8, 0, tzinfo=datetime.timezone.utc)

JOBS = [
    ("lint", ["clang-format --dry-run --Werror src/*.cpp", "cppcheck --error-exitcode=1 src"]),
    ("build (linux-amd64)", ["cmake --preset release", "cmake --build --preset release -j8"]),
    ("build (macos-arm64)", ["cmake --preset release", "cmake --build --preset release -j8"]),
    ("test", ["ctest --preset release --output-on-failure"]),
    ("package", ["cpack -G TGZ", "sha256sum dist/*.tar.gz"]),
]

TITLES = [
    "Bump libcurl to 8.11", "Speed up the task table", "Fix flaky paging test",
    "Add arm64 runners", "Cache the build directory", "Document the tea fallback",
    "Teach completion about --task", "Reject tokens with control characters",
    "Trim the release tarball", "Refactor the forge client", "Merge pull request",
    "Update CODEOWNERS", "Retry kubectl on pod restarts", "Make tables UTF-8 aware",
]

BRANCHES = ["feat/live-completion", "fix/paging-stop", "chore/bump-deps", "feat/arm64-runners"]


# An unset time, as Forgejo writes it.
EPOCH = "1970-01-01T00:00:00Z"


def stamp(t):
    return t.strftime("%Y-%m-%dT%H:%M:%SZ")


def user():
    return {"id": 3, "login": "mira", "full_name": "Mira Q", "email": "mira@example.com",
            "avatar_url": "https://forgejo.example.com/avatars/3", "is_admin": False}


def repository():
    return {"id": 17, "owner": {"id": 2, "login": OWNER}, "name": NAME, "full_name": REPO,
            "private": True, "default_branch": "main", "html_url": "https://forgejo.example.com/" + REPO}


def pull_request(number, branch, head_sha, run_index):
    """A pull request as /pulls lists it; the first one is merged, the others are open
    and were last updated a little after their run. Its own random numbers leave those
    of the rest of the data set as they were."""
    rng = random.Random(number)
    opened = START + datetime.timedelta(hours=run_index * 5 - 3)
    updated = START + datetime.timedelta(hours=run_index * 5, minutes=rng.randint(1, 59))
    merged = number == 40
    return {
        "id": 300 + number, "number": number, "user": user(), "title": TITLES[number % len(TITLES)],
        "body": "", "labels": [], "milestone": None, "assignees": None,
        "state": "closed" if merged else "open", "is_locked": False, "comments": rng.randint(0, 6),
        "html_url": "https://forgejo.example.com/%s/pulls/%d" % (REPO, number),
        "url": "https://forgejo.example.com/%s/pulls/%d" % (REPO, number),
        "mergeable": not merged, "merged": merged,
        "merged_at": stamp(updated) if merged else None,
        "head": {"label": branch, "ref": branch, "sha": head_sha, "repo_id": 17,
                 "repo": repository()},
        "base": {"label": "main", "ref": "main", "sha": "%040x" % rng.getrandbits(160),
                 "repo_id": 17, "repo": repository()},
        "created_at": stamp(opened), "updated_at": stamp(updated),
        "closed_at": stamp(updated) if merged else None,
    }


STEP_OUTPUT = {
    "clang-format": lambda rng, i: "clang-format: src/%s ok" % FILES[i % len(FILES)],
    "cppcheck": lambda rng, i: "Checking src/%s ..." % FILES[i % len(FILES)],
    "cmake --preset": lambda rng, i: [
        "-- The CXX compiler identification is GNU 12.2.0",
        "-- Found CURL: /usr/lib/x86_64-linux-gnu/libcurl.so (found version \"7.88.1\")",
        "-- Found nlohmann_json: /usr/share/cmake/nlohmann_json (found version \"3.11.2\")",
        "-- Configuring done", "-- Generating done",
        "-- Build files have been written to: /workspace/build/release"][i % 6],
    "cmake --build": lambda rng, i: "[%d/%d] Building CXX object src/CMakeFiles/tolvar_core.dir/%s.o"
    % (i + 1, len(FILES), FILES[i % len(FILES)]),
    "ctest": lambda rng, i: "%2d/%d Test #%d: %s ...   Passed    %.2f sec"
    % (i + 1, len(FILES), i + 1, FILES[i % len(FILES)].replace(".cpp", "_test"),
       rng.random()),
    "cpack": lambda rng, i: "CPack: - package: /workspace/dist/tolvar-0.%d.0-Linux.tar.gz generated." % i,
    "sha256sum": lambda rng, i: "%064x  dist/tolvar-0.%d.0-Linux.tar.gz" % (rng.getrandbits(256), i),
}
FILES = ["main.cpp", "ci_logs.cpp", "ci_logs_forge.cpp", "ci_logs_tea.cpp", "ci_logs_tables.cpp",
         "ci_logs_tasklog.cpp", "http.cpp", "subprocess.cpp", "cli/command.cpp", "cli/parse.cpp",
         "cli/help.cpp", "text/quote.cpp"]


def log_text(rng, job, steps, started, fail):
    t = started
    lines = []

    def say(msg):
        nonlocal t
        t += datetime.timedelta(microseconds=rng.randint(2000, 900000))
        lines.append(t.strftime("%Y-%m-%dT%H:%M:%S.%f") + "0Z " + msg)

    say("runner-4 (version v6.3.1) received task for job %s" % job)
    say("::group::Set up job")
    say("Pulling image docker.io/library/debian:bookworm")
    say("::endgroup::")
    say("::group::Run actions/checkout@v4")
    say("Syncing repository: " + REPO)
    say("HEAD is now at %07x" % rng.getrandbits(28))
    say("::endgroup::")
    for n, step in enumerate(steps):
        say("::group::Run " + step)
        out = next(f for k, f in STEP_OUTPUT.items() if step.startswith(k))
        count = 6 if step.startswith("cmake --preset") else rng.randint(4, len(FILES))
        last = fail and n == len(steps) - 1
        for i in range(count // 2 if last else count):
            say(out(rng, i))
        say("::endgroup::")
    if fail:
        say("/workspace/src/ci_logs_forge.cpp:212:18: error: 'page' was not declared in this scope")
        say("ninja: build stopped: subcommand failed.")
        say("::error::Process completed with exit code 1.")
        say("Job failed")
    else:
        say("Job succeeded")
    return "\n".join(lines) + "\n"


def main():
    out = sys.argv[1]
    rng = random.Random(20261218)
    runs, tasks, pulls, refs = [], [], {}, {}
    run_id, task_id = 9000, 1200
    missing_log = None

    plan = []  # (ref kind, branch, pr number)
    for i in range(50):
        if i % 5 == 1:
            b = BRANCHES[(i // 5) % len(BRANCHES)]
            plan.append(("push", b, None))
        elif i % 5 == 3 and i < 40:
            pr = 40 + i // 5
            b = BRANCHES[(i // 5) % len(BRANCHES)]
            pulls[str(pr)] = pull_request(pr, b, "%040x" % rng.getrandbits(160), i + 1)
            plan.append(("pull_request", b, pr))
        else:
            plan.append(("push", "main", None))

    for index, (event, branch, pr) in enumerate(plan, start=1):
        run_id += rng.randint(1, 3)
        created = START + datetime.timedelta(hours=index * 5, minutes=rng.randint(0, 59))
        failing = index == 47
        status = "failure" if failing else ("running" if index == len(plan) else "success")
        sha = "%040x" % rng.getrandbits(160)
        title = TITLES[(index * 5) % len(TITLES)]
        ref = "refs/pull/%d/head" % pr if pr else "refs/heads/" + branch
        prettyref = "#%d" % pr if pr else branch
        duration = rng.randint(90, 900)
        refs[str(run_id)] = ref  # the server keeps it; no record shows it
        # The keys, their order and their kinds are those of a real server's records.
        runs.append({
            "id": run_id, "title": title, "repository": repository(), "workflow_id": "ci.yml",
            "index_in_repo": index, "trigger_user": user(), "prettyref": prettyref,
            "is_ref_deleted": False, "commit_sha": sha, "is_fork_pull_request": False,
            "need_approval": False, "approved_by": 0, "event": event,
            "event_payload": json.dumps({"ref": ref, "after": sha, "repository": repository(),
                                         "pusher": user(), "commits": [{"id": sha, "message": title}] * 3},
                                        separators=(",", ":")),
            "trigger_event": event, "status": status,
            "started": stamp(created + datetime.timedelta(seconds=4)),
            "stopped": EPOCH if status == "running" else stamp(created + datetime.timedelta(seconds=duration)),
            "created": stamp(created), "updated": stamp(created + datetime.timedelta(seconds=duration)),
            "duration": duration * 1000000000,
            "html_url": "https://forgejo.example.com/%s/actions/runs/%d" % (REPO, index),
        })
        for j, (job, steps) in enumerate(JOBS):
            task_id += 1
            job_fails = failing and job.startswith("build (linux")
            job_status = "failure" if job_fails else ("running" if status == "running" and j == 4 else "success")
            tasks.append({
                "id": task_id, "name": job, "head_branch": prettyref, "head_sha": sha,
                "run_number": index, "event": event, "display_title": title,
                "status": job_status, "workflow_id": "ci.yml",
                "url": "https://forgejo.example.com/%s/actions/runs/%d" % (REPO, index),
                "created_at": stamp(created), "updated_at": stamp(created + datetime.timedelta(seconds=duration)),
                "run_started_at": stamp(created + datetime.timedelta(seconds=4)),
            })
            if index == 48 and j == 2:
                missing_log = task_id  # the pod lost this one
                continue
            text = log_text(rng, job, steps, created, job_fails)
            path = os.path.join(out, "pod") + log_path(task_id, REPO)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            # A session of its own: zstd sets its own SIGINT handler, so the terminal's
            # Ctrl-C, which the demo holds off until this script ends, would end it.
            subprocess.run(["zstd", "-q", "-f", "-o", path], input=text.encode(), check=True,
                           start_new_session=True)

    runs.reverse()   # the API lists newest first
    tasks.reverse()
    with open(os.path.join(out, "dataset.json"), "w") as f:
        json.dump({"repo": REPO, "runs": runs, "refs": refs, "tasks": tasks, "pulls": pulls}, f)
    print(json.dumps({"runs": len(runs), "tasks": len(tasks), "pulls": sorted(pulls),
                      "missing_log": missing_log}))


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(130)  # Ctrl-C: the calling script removes what was written
    except (OSError, subprocess.CalledProcessError) as e:
        print("make_sandbox: %s" % e, file=sys.stderr)
        sys.exit(1)
