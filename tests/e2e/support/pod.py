"""Where the Forgejo pod keeps a task's log, for the tests, the benchmark and the demo
that put logs there. Tests that check the path the tool asks for compare it with a
literal path, never with this function."""

LOG_PREFIX = "/data/gitea/actions_log"


def log_path(task_id, repo, prefix=LOG_PREFIX):
    """"<prefix>/<repo>/<bucket>/<task_id>.log.zst", the bucket being task_id % 256 in
    hex of at least two digits, the remainder truncated toward zero as in Go and C++:
    1285 -> "05", -5 -> "-5", -300 -> "-2c"."""
    bucket = abs(task_id) % 256
    if task_id < 0:
        bucket = -bucket
    return "%s/%s/%02x/%d.log.zst" % (prefix, repo, bucket, task_id)
