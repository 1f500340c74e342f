"""A raw HTTPS server on 127.0.0.1 that answers every request with one fault, for the
tests of how the tool meets a broken or hostile server, and for the benchmarks.

    with FaultServer("reset") as server:
        ... run the client against server.host with SSL_CERT_FILE=server.ca_file ...
        server.requests       # request heads as received (bytes), in order
        server.connections    # TCP connections accepted

Faults (the first argument):
    json          200 with the JSON body given as body= (the default {"workflow_runs":[]})
    reset         200 announcing more body than it sends, then a TCP reset mid-body
    chunked_cut   200 chunked, one chunk, then the connection closes without the last chunk
    corrupt_gzip  200 with Content-Encoding gzip and a body that is not gzip past its header
    error_body    500 with body= (bytes) as the body, whole
    gzip_bomb     200, gzip: {"workflow_runs":[]} and then bomb_bytes blanks, about
                  1/1000 of that on the wire
    error_bomb    503, gzip: bomb_bytes bytes of fill= (one byte), as small on the wire
    silent        reads the request and never answers, until the server stops

delay= holds every answer that many seconds (a slow server). The certificate is made for
cert_names (tls_ca.DEFAULT_NAMES), or expired with expired=True. Every request loop is
bounded: the server stops by itself after idle_timeout seconds without a connection, and
a silent answer waits at most hold seconds.
"""
import shutil
import socket
import ssl
import struct
import tempfile
import threading
import time
import zlib

try:
    from . import tls_ca
except ImportError:  # run as a script
    import tls_ca

EMPTY_LIST = b'{"workflow_runs":[]}'
MIB = 1 << 20


def gzip_bomb(size, prefix=EMPTY_LIST, fill=b" "):
    """A valid gzip stream of prefix followed by fill bytes up to size bytes, built from
    one compressed MiB repeated, so that it costs milliseconds to make."""
    block = fill * MIB
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    head = deflate.compress(prefix) + deflate.flush(zlib.Z_FULL_FLUSH)
    # After a full flush a segment depends on nothing before it and may be repeated.
    segment = deflate.compress(block) + deflate.flush(zlib.Z_FULL_FLUSH)
    count = (size - len(prefix)) // MIB
    crc = zlib.crc32(prefix)
    for _ in range(count):
        crc = zlib.crc32(block, crc)
    total = len(prefix) + count * MIB
    tail = zlib.compressobj(9, zlib.DEFLATED, -15).flush()
    return b"".join([b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", head, segment * count, tail,
                     struct.pack("<II", crc & 0xFFFFFFFF, total & 0xFFFFFFFF)])


class FaultServer:
    def __init__(self, fault="json", body=None, bomb_bytes=2 << 30, delay=0.0,
                 cert_names=tls_ca.DEFAULT_NAMES, expired=False, idle_timeout=60.0, hold=60.0,
                 fill=b" "):
        self.fault = fault
        self.fill = fill
        self.body = body if body is not None else EMPTY_LIST
        self.bomb_bytes = bomb_bytes
        self.delay = delay
        self.cert_names = cert_names
        self.expired = expired
        self.idle_timeout = idle_timeout
        self.hold = hold
        self.requests = []
        self.connections = 0
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._bomb = None
        self._dir = None
        self._sock = None
        self._thread = None
        self.port = None
        self.ca_file = None

    @property
    def host(self):
        return "127.0.0.1:%d" % self.port

    def start(self):
        self._dir = tempfile.mkdtemp(prefix="fault-server-")
        certs = tls_ca.make_ca(self._dir, self.cert_names, expired=self.expired)
        self.ca_file = certs.ca_file
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(certs.cert_file, certs.key_file)
        self._context.set_alpn_protocols(["http/1.1"])
        if self.fault == "gzip_bomb":
            self._bomb = gzip_bomb(self.bomb_bytes)
        elif self.fault == "error_bomb":
            self._bomb = gzip_bomb(self.bomb_bytes, prefix=b"", fill=self.fill)
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(16)
        self._sock.settimeout(0.2)
        self.port = self._sock.getsockname()[1]
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        if self._thread is not None:
            self._thread.join(5)
        if self._sock is not None:
            self._sock.close()
        if self._dir:
            shutil.rmtree(self._dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def reset(self):
        with self._lock:
            self.requests = []
            self.connections = 0

    def _accept(self):
        last = time.monotonic()
        while not self._stop.is_set() and time.monotonic() - last < self.idle_timeout:
            try:
                raw, _ = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            last = time.monotonic()
            with self._lock:
                self.connections += 1
            threading.Thread(target=self._serve, args=(raw,), daemon=True).start()

    def _serve(self, raw):
        raw.settimeout(30)
        try:
            conn = self._context.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError):
            raw.close()
            return
        try:
            while not self._stop.is_set():
                head = self._read_head(conn)
                if head is None:
                    return
                with self._lock:
                    self.requests.append(head)
                if self.delay:
                    self._stop.wait(self.delay)
                if not self._answer(conn, head):
                    return
        except (ssl.SSLError, OSError):
            pass
        finally:
            conn.close()

    @staticmethod
    def _read_head(conn):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(65536)
            if not chunk or len(data) > 4 * MIB:
                return None
            data += chunk
        return data.split(b"\r\n\r\n", 1)[0]

    @staticmethod
    def _send(conn, status, headers, body=b""):
        lines = ["HTTP/1.1 %s" % status] + ["%s: %s" % h for h in headers]
        conn.sendall(("\r\n".join(lines) + "\r\n\r\n").encode() + body)

    def _answer(self, conn, head):
        """Answers one request; False when the connection is done."""
        fault = self.fault
        if fault == "json":
            self._send(conn, "200 OK", [("Content-Type", "application/json"),
                                        ("Content-Length", len(self.body))], self.body)
            return True
        if fault == "error_body":
            self._send(conn, "500 Internal Server Error",
                       [("Content-Type", "text/plain"), ("Content-Length", len(self.body))],
                       self.body)
            return True
        if fault == "reset":
            self._send(conn, "200 OK", [("Content-Type", "application/json"),
                                        ("Content-Length", 100000)], b'{"workflow_runs":[' + b" " * 5000)
            time.sleep(0.05)
            # Closing with a zero linger sends a TCP reset instead of a TLS close.
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return False
        if fault == "chunked_cut":
            chunk = b'{"workflow_runs":[' + b" " * 4000
            self._send(conn, "200 OK", [("Content-Type", "application/json"),
                                        ("Transfer-Encoding", "chunked")],
                       b"%x\r\n%s\r\n" % (len(chunk), chunk))
            time.sleep(0.05)
            conn.unwrap()
            return False
        if fault == "corrupt_gzip":
            body = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff" + bytes(range(256)) * 16
            self._send(conn, "200 OK", [("Content-Type", "application/json"),
                                        ("Content-Encoding", "gzip"),
                                        ("Content-Length", len(body))], body)
            return True
        if fault == "gzip_bomb":
            self._send(conn, "200 OK", [("Content-Type", "application/json"),
                                        ("Content-Encoding", "gzip"),
                                        ("Content-Length", len(self._bomb))], self._bomb)
            return True
        if fault == "error_bomb":
            self._send(conn, "503 Service Unavailable", [("Content-Type", "text/plain"),
                                                         ("Content-Encoding", "gzip"),
                                                         ("Content-Length", len(self._bomb))],
                       self._bomb)
            return True
        if fault == "silent":
            self._stop.wait(self.hold)
            return False
        raise ValueError("unknown fault %r" % fault)

