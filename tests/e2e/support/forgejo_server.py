#!/usr/bin/env python3
"""A fake Forgejo REST API over HTTPS on loopback, for end-to-end tests and the demo.

It answers as a real Forgejo release family does, records and error bodies included:

    v11  no runs route: /actions/runs is "404 page not found" in plain text
    v13  /actions/runs reads event=, status=, run_number=, head_sha= but not ref=, and
         lists rows in insertion order (oldest first), as v12 to v14 do on SQLite
    v15  /actions/runs also filters ref= (exactly, on the stored ref) and workflow_id=,
         and lists the highest id first (the default)

The data set:

    {"repo": "owner/name",
     "private": true,       (optional, the default: anonymous requests find nothing)
     "actions": true,       (optional, the default: false answers the actions routes 404)
     "runs":  [run records, exactly as /actions/runs lists them: no "ref" key],
     "refs":  {"<run id>": "refs/heads/main", ...},   (optional, see below)
     "tasks": [task records, as /actions/tasks lists them],
     "pulls": {"42": {pull request record}, "45": null}}

A run's stored ref, which only v15 filters on and no record shows, is kept on the side:
the "refs" table, else the ref given to run_record(), else the one its prettyref stands
for ("#42" is refs/pull/42/head, "main" is refs/heads/main). A null pull request is one
that the server cannot convert: a null body, and null in the list.

Endpoints (under /api/v1/repos/<repo>/, the repository found in any letter case):
    actions/runs    v13 and v15, filters as above; limit, page
    actions/tasks   status= from v15; limit, page; highest id first in every family
    pulls           the pull requests as a JSON array: state= (open by default, closed,
                    all), sort= (recentupdate: latest update first; otherwise newest
                    first); limit, page (page 1 when not given)
    pulls/<n>       the pull request, or 404
Auth as real servers check it, before routing: with a token set, a request whose
Authorization names another one gets 401 on any path, its body per family (v15 echoes
the token as sent: "access token does not exist [sha: X]"; v11 and v13 say "user does
not exist [uid: 0, name: ]"). A request without Authorization is anonymous: it finds a
public repository, and a private one is "The target couldn't be found.".
With ingress set to a status (502, 503, 504, 429), every request is answered by the
ingress in front of the server: its HTML page, lines ended by CR LF.
Paging as real servers page: limit <= 0 is 30 and limit > 50 is 50, and the run and
task lists apply limit only with a page: without one they return every row. A missing
route answers 404 "404 page not found\n" in plain text; a missing object, a wrong token
or a bad status= answers a JSON message. JSON is written as Go writes it: no blanks,
<, > and & as \u003c, \u003e, \u0026, other characters raw, one final line break.
Answers are gzip-compressed when the client asks for it; connections are kept alive.

In-process use (tests):

    with ForgejoServer(data, family="v13") as server:
        server.override("/api/v1/repos/o/n/pulls/42", status=500, body="boom")
        ... run the client against server.host, with SSL_CERT_FILE=server.ca_file ...
        server.requests      # every request: method, target, headers, connection
        server.connections   # TCP connections accepted

Command line (the demo):

    forgejo_server.py --data FILE [--family v15] [--port 0] [--ready-file F]
                      [--idle-timeout S] [--token T] [--ingress STATUS]

writes {"port": ..., "host": ..., "ca_file": ...} to the ready file once it listens, and
logs one line per request to stderr. It listens on 127.0.0.1 only and stops by itself
after the idle timeout, or on SIGTERM/SIGINT.
"""
import argparse
import gzip
import http.server
import json as jsonlib
import os
import shutil
import signal
import socket
import socketserver
import ssl
import sys
import tempfile
import threading
import time
import urllib.parse

try:
    from . import tls_ca
except ImportError:  # run as a script
    import tls_ca

DEFAULT_LIMIT = 30  # [api] DEFAULT_PAGING_NUM
MAX_LIMIT = 50      # [api] MAX_RESPONSE_ITEMS
FAMILIES = ("v11", "v13", "v15")
DEFAULT_FAMILY = "v15"
STATUSES = ("unknown", "waiting", "running", "success", "failure", "cancelled", "skipped",
            "blocked")
# What a real server's router answers for a route it does not have.
ROUTE_NOT_FOUND = b"404 page not found\n"
# What an ingress (nginx) in front of the server answers on its own.
INGRESS_REASONS = {429: "Too Many Requests", 502: "Bad Gateway",
                   503: "Service Temporarily Unavailable", 504: "Gateway Time-out"}


def ingress_page(status):
    """The HTML page an nginx ingress answers status with, its lines ended by CR LF."""
    title = "%d %s" % (status, INGRESS_REASONS[status])
    lines = ["<html>", "<head><title>%s</title></head>" % title, "<body>",
             "<center><h1>%s</h1></center>" % title, "<hr><center>nginx</center>", "</body>",
             "</html>"]
    return ("".join(line + "\r\n" for line in lines)).encode()
# How long a kept-alive connection may sit idle, and how long a "hang" override holds
# a request before it closes the connection without an answer.
CONNECTION_IDLE_SECONDS = 15
HANG_SECONDS = 30


class Request:
    """One request as it reached the server."""

    def __init__(self, method, target, headers, connection, tls):
        self.method = method
        self.target = target          # path and query, exactly as sent
        self.headers = headers        # [(name, value)] in the order sent
        self.connection = connection  # number of the TCP connection, from 1
        self.tls = tls
        self.gzip = False             # whether the answer was gzip-compressed

    @property
    def path(self):
        return urllib.parse.urlsplit(self.target).path

    def header(self, name):
        """The first value of header name (any letter case), or None."""
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    def header_names(self):
        return [k.lower() for k, _ in self.headers]

    def __repr__(self):
        return "Request(%s %s #%d)" % (self.method, self.target, self.connection)


class _Override:
    def __init__(self, status, body, headers, redirect, hang, times, cut_short):
        self.status = status
        self.body = body
        self.headers = list(headers)
        self.redirect = redirect
        self.hang = hang
        self.times = times
        self.cut_short = cut_short


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = CONNECTION_IDLE_SECONDS

    def __init__(self, connection_number, *args):
        self.connection_number = connection_number
        super().__init__(*args)

    def _serve(self):
        self.server.owner._serve(self)

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_CONNECT = _serve

    def log_message(self, fmt, *args):
        pass


class _Listener(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, owner, context):
        self.owner = owner
        self.context = context
        self.tls = context is not None
        super().__init__(("127.0.0.1", 0), _Handler)

    def get_request(self):
        # As Go's net/http does: without it, a header write and a body write meet the
        # client's delayed ACK, and every answer waits some 40 ms.
        sock, address = super().get_request()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock, address

    def handle_error(self, request, client_address):
        self.owner.log("connection from %s:%d ended: %s" % (*client_address, sys.exc_info()[1]))

    def finish_request(self, request, client_address):
        number = self.owner._new_connection()
        if self.context is None:
            self.RequestHandlerClass(number, request, client_address, self)
            return
        request.settimeout(CONNECTION_IDLE_SECONDS)
        try:
            tls_socket = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            self.owner.log("TLS handshake failed on connection %d: %s" % (number, e))
            return
        try:
            self.RequestHandlerClass(number, tls_socket, client_address, self)
        finally:
            tls_socket.close()


class ForgejoServer:
    """The fake server. Start it with start() or a with-block; it stops by itself after
    idle_timeout seconds without a request."""

    def __init__(self, data=None, data_file=None, token=None, idle_timeout=60.0,
                 plain_http=False, cert_names=tls_ca.DEFAULT_NAMES, log=None,
                 family=DEFAULT_FAMILY, ingress=None):
        if family not in FAMILIES:
            raise ValueError("family %r: want one of %s" % (family, ", ".join(FAMILIES)))
        if ingress is not None and ingress not in INGRESS_REASONS:
            raise ValueError("ingress %r: want one of %s" % (ingress, sorted(INGRESS_REASONS)))
        self.ingress = ingress
        if data_file is not None:
            with open(data_file) as f:
                data = jsonlib.load(f)
        self.data = data if data is not None else {}
        self.family = family
        self.token = token
        self.idle_timeout = idle_timeout
        self._plain_http = plain_http
        self._cert_names = cert_names
        self._log = log
        self.requests = []
        self.connections = 0
        self._overrides = {}
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self.stopped = threading.Event()
        self._last_activity = time.monotonic()
        self._threads = []
        self._listeners = []
        self._dir = None
        self.port = None
        self.plain_port = None
        self.ca_file = None

    # -- life cycle -------------------------------------------------------------------

    def start(self):
        self._dir = tempfile.mkdtemp(prefix="fake-forgejo-")
        certs = tls_ca.make_ca(self._dir, self._cert_names)
        self.ca_file = certs.ca_file
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certs.cert_file, certs.key_file)
        context.set_alpn_protocols(["http/1.1"])
        tls = _Listener(self, context)
        self._listeners.append(tls)
        self.port = tls.server_address[1]
        if self._plain_http:
            plain = _Listener(self, None)
            self._listeners.append(plain)
            self.plain_port = plain.server_address[1]
        for listener in self._listeners:
            t = threading.Thread(target=listener.serve_forever, kwargs={"poll_interval": 0.1},
                                 daemon=True)
            t.start()
            self._threads.append(t)
        watchdog = threading.Thread(target=self._watch, daemon=True)
        watchdog.start()
        self._threads.append(watchdog)
        return self

    def stop(self):
        with self._lock:
            if self._stopping.is_set():
                return
            self._stopping.set()
        for listener in self._listeners:
            listener.shutdown()
            listener.server_close()
        if self._dir:
            shutil.rmtree(self._dir, ignore_errors=True)
        self.stopped.set()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _watch(self):
        while not self._stopping.wait(0.2):
            if time.monotonic() - self._last_activity > self.idle_timeout:
                self.log("idle for %.0f s, stopping" % self.idle_timeout)
                threading.Thread(target=self.stop, daemon=True).start()
                return

    # -- test controls ----------------------------------------------------------------

    @property
    def host(self):
        """The --host value that reaches this server by IP address."""
        return "127.0.0.1:%d" % self.port

    def url(self, target, host="127.0.0.1", tls=True):
        """An absolute URL of target on this server, by the given host name."""
        if tls:
            return "https://%s:%d%s" % (host, self.port, target)
        return "http://%s:%d%s" % (host, self.plain_port, target)

    def override(self, target, status=200, body=None, json=None, headers=(), redirect=None,
                 hang=False, times=None, cut_short=False):
        """Answers requests for target (a path with its query, or a path alone for any
        query) with status and a raw body (or json, encoded), a redirect to the URL
        redirect, or no answer at all (hang). times limits how often it applies. With
        cut_short the answer announces more body than it sends and the connection
        closes after the body, as when a transfer breaks off."""
        if json is not None:
            body = go_json(json)
        if isinstance(body, str):
            body = body.encode()
        if redirect is not None and status == 200:
            status = 302
        with self._lock:
            self._overrides[target] = _Override(status, body or b"", headers, redirect, hang, times,
                                                cut_short)

    def reset(self):
        """Forgets the recorded requests, the connection count and the overrides."""
        with self._lock:
            self.requests = []
            self.connections = 0
            self._overrides = {}

    def log(self, message):
        if self._log:
            self._log(message)

    # -- serving ----------------------------------------------------------------------

    def _new_connection(self):
        with self._lock:
            self.connections += 1
            self._last_activity = time.monotonic()
            return self.connections

    def _take_override(self, target):
        path = urllib.parse.urlsplit(target).path
        with self._lock:
            for key in (target, path):
                o = self._overrides.get(key)
                if o is None:
                    continue
                if o.times is not None:
                    o.times -= 1
                    if o.times <= 0:
                        del self._overrides[key]
                return o
        return None

    def _serve(self, h):
        request = Request(h.command, h.path, list(h.headers.items()), h.connection_number,
                          h.server.tls)
        with self._lock:
            self.requests.append(request)
            self._last_activity = time.monotonic()
        self.log("#%d %s %s" % (request.connection, request.method, request.target))

        if self.ingress is not None:
            self._send(h, request, self.ingress, ingress_page(self.ingress), [],
                       "text/html")
            return
        o = self._take_override(h.path)
        if o is not None:
            if o.hang:
                self._stopping.wait(HANG_SECONDS)
                h.close_connection = True
                return
            headers = list(o.headers)
            if o.redirect is not None:
                headers.append(("Location", o.redirect))
            self._send(h, request, o.status, o.body, headers, cut_short=o.cut_short)
            return
        status, answer, headers = self._route(request)
        if isinstance(answer, bytes):
            self._send(h, request, status, answer, [("X-Content-Type-Options", "nosniff")]
                       + list(headers), "text/plain; charset=utf-8")
        else:
            self._send(h, request, status, go_json(answer), headers,
                       "application/json;charset=utf-8")

    def _send(self, h, request, status, body, headers=(), content_type=None, cut_short=False):
        encodings = [e.split(";")[0].strip().lower()
                     for e in (request.header("Accept-Encoding") or "").split(",")]
        if body and "gzip" in encodings:
            body = gzip.compress(body)
            request.gzip = True
        h.send_response(status)
        if content_type:
            h.send_header("Content-Type", content_type)
        if request.gzip:
            h.send_header("Content-Encoding", "gzip")
        h.send_header("Content-Length", str(len(body) + (64 if cut_short else 0)))
        for k, v in headers:
            h.send_header(k, v)
        h.end_headers()
        h.wfile.write(body)
        h.wfile.flush()
        if cut_short:
            h.close_connection = True

    def _message(self, status, message, errors=True):
        answer = {"message": message, "url": "https://%s/api/swagger" % self.host}
        if errors:
            answer["errors"] = []
        return status, answer, []

    def _not_found(self):
        return self._message(404, "The target couldn't be found.")

    def _unauthorized(self, request):
        """The 401 answer to a token the server does not know, or None. As Forgejo reads
        the header: "token X" or "bearer X", split on blanks; none is anonymous."""
        header = request.header("Authorization")
        if self.token is None or header is None:
            return None
        words = header.split()
        if len(words) == 2 and words[0].lower() in ("token", "bearer") \
                and words[1] == self.token:
            return None
        if self.family == "v15":
            sent = words[1] if len(words) > 1 else ""
            return self._message(401, "access token does not exist [sha: %s]" % sent,
                                 errors=False)
        return self._message(401, "user does not exist [uid: 0, name: ]", errors=False)

    def _handler(self, method, path):
        """The handler of a route this family has, or None; the router comes first."""
        prefix = "/api/v1/repos/"
        if method != "GET" or not path.startswith(prefix):
            return None
        rest = path[len(prefix):].split("/")
        if len(rest) < 3 or not rest[0] or not rest[1]:
            return None
        what = rest[2:]
        if what == ["actions", "runs"] and self.family != "v11":
            return lambda query: self._runs(query)
        if what == ["actions", "tasks"]:
            return lambda query: self._tasks(query)
        if what == ["pulls"]:
            return lambda query: self._pulls(query)
        if len(what) == 2 and what[0] == "pulls" and what[1]:
            return lambda query: self._pull(what[1])
        return None

    def _route(self, request):
        parts = urllib.parse.urlsplit(request.target)
        unauthorized = self._unauthorized(request)
        if unauthorized is not None:
            return unauthorized
        handler = self._handler(request.method, parts.path)
        if handler is None:
            return 404, ROUTE_NOT_FOUND, []
        rest = parts.path[len("/api/v1/repos/"):].split("/")
        if "/".join(rest[:2]).lower() != self.data.get("repo", "").lower():
            return self._not_found()
        anonymous = request.header("Authorization") is None
        if anonymous and self.data.get("private", True):
            return self._not_found()
        if rest[2] == "actions" and not self.data.get("actions", True):
            return self._not_found()
        return handler(urllib.parse.parse_qs(parts.query, keep_blank_values=True))

    def stored_ref(self, run):
        """The ref a run is stored with, which no record shows."""
        ref = self.data.get("refs", {}).get(str(run.get("id")))
        if ref is None:
            ref = getattr(run, "stored_ref", None)
        if ref is None:
            ref = _ref_of(run.get("prettyref", ""))
        return ref

    def _runs(self, query):
        runs = list(self.data.get("runs", []))
        fields = {"event": "trigger_event", "head_sha": "commit_sha"}
        if self.family == "v15":
            fields["workflow_id"] = "workflow_id"
        for param, field in fields.items():
            if param in query:
                runs = [r for r in runs if r.get(field) == query[param][0]]
        if "status" in query:
            status = query["status"][0]
            if status not in STATUSES:
                return self._message(400, "unknown status: " + status)
            runs = [r for r in runs if r.get("status") == status]
        if "run_number" in query:
            wanted = _int(query["run_number"][0])
            runs = [r for r in runs if r.get("index_in_repo") == wanted]
        if self.family == "v15":
            if "ref" in query:
                runs = [r for r in runs if self.stored_ref(r) == query["ref"][0]]
            runs.sort(key=lambda r: r.get("id", 0), reverse=True)
        else:
            # No ORDER BY: SQLite gives the rows as they were inserted.
            runs.sort(key=lambda r: r.get("id", 0))
        return self._list(runs, query)

    def _tasks(self, query):
        tasks = sorted(self.data.get("tasks", []), key=lambda t: t.get("id", 0), reverse=True)
        if self.family == "v15" and "status" in query:
            status = query["status"][0]
            if status not in STATUSES:
                return self._message(400, "unknown status: " + status)
            tasks = [t for t in tasks if t.get("status") == status]
        return self._list(tasks, query)

    def _pull(self, number):
        pulls = self.data.get("pulls", {})
        if number not in pulls:
            return self._not_found()
        return 200, pulls[number], []

    def _pulls(self, query):
        state = query.get("state", ["open"])[0]
        pulls = [(int(n), p) for n, p in self.data.get("pulls", {}).items()
                 if p is None or state == "all" or p.get("state", "open") == state]
        if query.get("sort", [""])[0] == "recentupdate":
            pulls.sort(key=lambda np: ((np[1] or {}).get("updated_at") or "", np[0]),
                       reverse=True)
        else:
            pulls.sort(key=lambda np: np[0], reverse=True)
        total = len(pulls)
        query = dict(query)
        query.setdefault("page", ["1"])  # pull request lists page themselves
        pulls = _page([p for _, p in pulls], query)
        return 200, pulls, [("X-Total-Count", str(total))]

    def _list(self, items, query):
        total = len(items)
        items = _page(items, query)
        return 200, {"workflow_runs": items, "total_count": total}, [("X-Total-Count", str(total))]


def _page(items, query):
    """One page when page is given (limit <= 0 is 30, above 50 is 50); every item when not."""
    page = _int(query.get("page", [""])[0])
    if page <= 0:
        return items
    limit = _int(query.get("limit", [""])[0])
    limit = DEFAULT_LIMIT if limit <= 0 else min(limit, MAX_LIMIT)
    return items[(page - 1) * limit:page * limit]


def _ref_of(prettyref):
    """The stored ref that a pretty ref stands for: refs/pull/N/head for "#N"."""
    if prettyref.startswith("#") and prettyref[1:].isdigit():
        return "refs/pull/%s/head" % prettyref[1:]
    return "refs/heads/" + prettyref


def go_json(value):
    """value encoded as Forgejo's Go encoder writes it: compact, raw UTF-8 but for the
    HTML characters and the two line separators, and one final line break."""
    text = jsonlib.dumps(value, ensure_ascii=False, separators=(",", ":"))
    for raw, escaped in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026"),
                         ("\u2028", "\\u2028"), ("\u2029", "\\u2029")):
        text = text.replace(raw, escaped)
    return (text + "\n").encode("utf-8", "surrogatepass")


def _int(text):
    try:
        return int(text)
    except ValueError:
        return 0


# -- records shaped like a real server's ------------------------------------------------

APP_URL = "https://forgejo.example.com"
# An unset time, as Forgejo writes it: the Unix epoch, never null.
EPOCH = "1970-01-01T00:00:00Z"
REPO_ID = 17
FORK_REPO_ID = 29


def _stamp(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(1796112000 + seconds))


def _user():
    return {"id": 3, "login": "mira", "login_name": "", "source_id": 0, "full_name": "Mira Q",
            "email": "mira@noreply.example.com", "avatar_url": APP_URL + "/avatars/3",
            "html_url": APP_URL + "/mira", "language": "", "is_admin": False,
            "last_login": "0001-01-01T00:00:00Z", "created": _stamp(0), "restricted": False,
            "active": False, "prohibit_login": False, "location": "", "pronouns": "",
            "website": "", "description": "", "visibility": "public", "followers_count": 0,
            "following_count": 0, "starred_repos_count": 0, "username": "mira"}


def _repository(repo, id=REPO_ID, fork=False):
    owner, _, name = repo.partition("/")
    return {"id": id, "owner": {"id": id + 100, "login": owner, "full_name": "", "email": ""},
            "name": name, "full_name": repo, "description": "", "empty": False,
            "private": True, "fork": fork, "template": False, "parent": None, "mirror": False,
            "size": 4096, "language": "", "languages_url": "", "html_url":
            APP_URL + "/" + repo, "url": "", "link": "",
            "ssh_url": "", "clone_url": "", "original_url": "", "website": "",
            "stars_count": 0, "forks_count": 0, "watchers_count": 1, "open_issues_count": 0,
            "open_pr_counter": 2, "release_counter": 0, "default_branch": "main",
            "archived": False, "created_at": _stamp(0), "updated_at": _stamp(60),
            "permissions": {"admin": True, "push": True, "pull": True},
            "has_issues": True, "has_wiki": False, "has_pull_requests": True,
            "has_projects": False, "has_releases": True, "has_packages": False,
            "has_actions": True, "internal_tracker": {"enable_time_tracker": True},
            "external_tracker": None, "external_wiki": None, "mirror_interval": "",
            "object_format_name": "sha1", "topics": [], "licenses": []}


class StoredRun(dict):
    """A run record as the API shows it; stored_ref is the ref the server keeps beside it."""

    def __init__(self, record, stored_ref):
        super().__init__(record)
        self.stored_ref = stored_ref


def run_record(id, index, prettyref="main", title="", status="success", event="push",
               repo="owner/name", ref=None, **extra):
    """One run as /actions/runs lists it, with exactly the keys a real server sends; ref
    is the stored ref (by default the one prettyref stands for). event is the trigger:
    pull_request_sync shows as pull_request, workflow_dispatch and schedule as ""."""
    if ref is None:
        ref = _ref_of(prettyref)
    sha = "%040x" % (id * 2654435761 % (1 << 160))
    payload = {"ref": ref, "before": "0" * 40, "after": sha, "compare_url": "",
               "commits": [{"id": sha, "message": title + "\n\n" + "x" * 200,
                            "author": {"name": "Mira Q", "email": "mira@example.com"}}] * 8,
               "repository": _repository(repo), "pusher": _user(), "sender": _user()}
    shown = {"pull_request_sync": "pull_request", "workflow_dispatch": "",
             "schedule": ""}.get(event, event)
    started = status not in ("waiting", "blocked")
    done = started and status != "running"
    record = {
        "id": id, "title": title, "repository": _repository(repo), "workflow_id": "ci.yml",
        "index_in_repo": index, "trigger_user": _user(), "prettyref": prettyref,
        "is_ref_deleted": False, "commit_sha": sha, "is_fork_pull_request": False,
        "need_approval": False, "approved_by": 0, "event": shown,
        "event_payload": go_json(payload).decode().rstrip("\n"), "trigger_event": event,
        "status": status,
        "started": _stamp(index * 600 + 4) if started else EPOCH,
        "stopped": _stamp(index * 600 + 300) if done else EPOCH,
        "created": _stamp(index * 600), "updated": _stamp(index * 600 + 300),
        "duration": 296000000000, "html_url": "%s/%s/actions/runs/%d" % (APP_URL, repo, index),
    }
    if not started:
        del record["duration"]  # left out when 0
    record.update(extra)
    return StoredRun(record, ref)


def task_record(id, run_number, name, status="success", head_branch="main", display_title="",
                repo="owner/name", event="push", **extra):
    """One task as /actions/tasks lists it, with the keys a real server sends; head_branch
    is its run's pretty ref and url its run's page."""
    record = {
        "id": id, "name": name, "head_branch": head_branch,
        "head_sha": "%040x" % (run_number * 40503 % (1 << 160)), "run_number": run_number,
        "event": event, "display_title": display_title, "status": status,
        "workflow_id": "ci.yml",
        "url": "%s/%s/actions/runs/%d" % (APP_URL, repo, run_number),
        "created_at": _stamp(run_number * 600), "updated_at": _stamp(run_number * 600 + 300),
        "run_started_at": _stamp(run_number * 600 + 4),
    }
    record.update(extra)
    return record


PULL_KINDS = ("same", "fork", "agit", "deleted", "deleted_fork")


def pull_record(number, head_ref, title="", state="open", updated=60, kind="same",
                repo="owner/name", fork="forker/name", **extra):
    """One pull request as /pulls/<n> and /pulls answer it; updated is its last update,
    in seconds after the data set's epoch. kind is where its head is: "same" (a branch
    of this repository), "fork" (head_ref is a branch of the repository fork, another
    repo_id), "agit" (AGit flow: no branch, head.ref is refs/pull/N/head) or "deleted"
    (its branch is gone: head.ref is refs/pull/N/head) or "deleted_fork" (from a fork
    that is gone: head.repo_id -1, head.repo null, head.ref refs/pull/N/head)."""
    if kind not in PULL_KINDS:
        raise ValueError("kind %r: want one of %s" % (kind, ", ".join(PULL_KINDS)))
    pull_ref = "refs/pull/%d/head" % number
    if kind == "fork":
        head = {"label": fork.partition("/")[0] + ":" + head_ref, "ref": head_ref,
                "sha": "1" * 40, "repo_id": FORK_REPO_ID,
                "repo": _repository(fork, FORK_REPO_ID, fork=True)}
    elif kind == "deleted_fork":
        head = {"label": head_ref, "ref": pull_ref, "sha": "1" * 40, "repo_id": -1,
                "repo": None}
    else:
        head = {"label": "" if kind == "agit" else head_ref,
                "ref": head_ref if kind == "same" else pull_ref, "sha": "1" * 40,
                "repo_id": REPO_ID, "repo": _repository(repo)}
    record = {
        "id": 500 + number, "url": "%s/%s/pulls/%d" % (APP_URL, repo, number),
        "number": number, "user": _user(), "title": title, "body": "", "labels": [],
        "milestone": None, "assignee": None, "assignees": None, "requested_reviewers": None,
        "requested_reviewers_teams": None, "state": state, "draft": False,
        "is_locked": False, "comments": 0, "review_comments": 0, "additions": 1,
        "deletions": 0, "changed_files": 1,
        "html_url": "%s/%s/pulls/%d" % (APP_URL, repo, number),
        "diff_url": "%s/%s/pulls/%d.diff" % (APP_URL, repo, number),
        "patch_url": "%s/%s/pulls/%d.patch" % (APP_URL, repo, number),
        "mergeable": True, "merged": False, "merged_at": None, "merge_commit_sha": None,
        "merged_by": None, "allow_maintainer_edit": False,
        "base": {"label": "main", "ref": "main", "sha": "0" * 40, "repo_id": REPO_ID,
                 "repo": _repository(repo)},
        "head": head, "merge_base": "0" * 40, "due_date": None, "created_at": _stamp(number),
        "updated_at": _stamp(updated), "closed_at": None if state == "open" else _stamp(updated),
        "pin_order": 0,
    }
    record.update(extra)
    return record


# -- command line -----------------------------------------------------------------------

def main(argv=None):
    parser = argparse.ArgumentParser(description="A fake Forgejo API over HTTPS on 127.0.0.1.")
    parser.add_argument("--data", required=True, help="the data set (JSON)")
    parser.add_argument("--port", type=int, default=0, help="only 0 (any free port) is supported")
    parser.add_argument("--ready-file", help="where to write port, host and ca_file as JSON")
    parser.add_argument("--idle-timeout", type=float, default=60.0,
                        help="stop after this many seconds without a request")
    parser.add_argument("--token", help="accept only this API token")
    parser.add_argument("--family", choices=FAMILIES, default=DEFAULT_FAMILY,
                        help="the Forgejo release family to answer as (default %(default)s)")
    parser.add_argument("--ingress", type=int, choices=sorted(INGRESS_REASONS),
                        help="answer every request with this ingress error page")
    args = parser.parse_args(argv)
    if args.port != 0:
        parser.error("--port: only 0 is supported")

    def log(message):
        sys.stderr.write("fake-forgejo: %s\n" % message)
        sys.stderr.flush()

    server = ForgejoServer(data_file=args.data, token=args.token, family=args.family,
                           idle_timeout=args.idle_timeout, log=log,
                           ingress=args.ingress).start()
    stop_requested = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop_requested.set())
    if args.ready_file:
        tmp = args.ready_file + ".tmp"
        with open(tmp, "w") as f:
            jsonlib.dump({"port": server.port, "host": server.host, "ca_file": server.ca_file}, f)
        os.replace(tmp, args.ready_file)
    log("listening on https://%s as Forgejo %s" % (server.host, server.family))
    while not (stop_requested.is_set() or server.stopped.is_set()):
        time.sleep(0.1)
    server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
