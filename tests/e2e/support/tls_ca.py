"""A throw-away certificate authority and a server certificate for loopback tests.

make_ca(directory) runs the openssl command-line tool and writes, in directory:

    ca.pem       the CA certificate (point SSL_CERT_FILE at it)
    server.pem   the server certificate, issued by the CA, by default for localhost and
                 127.0.0.1
    server.key   its private key

Nothing outside directory is read or written; the certificates are valid for two days,
or with expired=True the server certificate ran out a day ago.
"""
import collections
import os
import subprocess

CertPaths = collections.namedtuple("CertPaths", "ca_file cert_file key_file")

_CONFIG = """\
[req]
distinguished_name = dn
prompt = no

[dn]
CN = {cn}

[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = {names}
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def _openssl(*args, cwd):
    done = subprocess.run(["openssl", *args], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if done.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], done.stderr.decode(errors="replace")))


DEFAULT_NAMES = ("DNS:localhost", "IP:127.0.0.1")


def _write_config(directory, name, cn, names):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(_CONFIG.format(cn=cn, names=", ".join(names)))
    return path


def make_ca(directory, names=DEFAULT_NAMES, expired=False):
    """Creates the CA and a server certificate for names (subjectAltName entries) in
    directory and returns their paths. With expired the server certificate's validity
    ended a day before it was made."""
    os.makedirs(directory, exist_ok=True)
    ca_cnf = _write_config(directory, "ca.cnf", "tolvar throw-away test CA", names)
    server_cnf = _write_config(directory, "server.cnf", "tolvar test server", names)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]

    _openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
             "-config", ca_cnf, "-extensions", "ca_ext", cwd=directory)
    _openssl("req", "-new", *ec, "-keyout", "server.key", "-out", "server.csr",
             "-config", server_cnf, cwd=directory)
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-set_serial", "4242", "-days", "-1" if expired else "2", "-out", "server.pem",
             "-extfile", server_cnf, "-extensions", "server_ext", cwd=directory)
    return CertPaths(os.path.join(directory, "ca.pem"), os.path.join(directory, "server.pem"),
                     os.path.join(directory, "server.key"))
