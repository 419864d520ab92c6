"""Debian's mosquitto broker for the tests, run as a user process on a free
port with its own configuration and password file. The package is never
installed (installing it starts and enables a system broker): its .deb is
unpacked into the build folder once; the libraries it needs come from
tools/install-deps. mosquitto_sub (mosquitto-clients) is the client. With
TLS, its certificates are made by openssl for each test."""
import os
import pwd
import socket
import subprocess
import time


def unpacked_broker(folder):
    """The broker's program, unpacked from Debian's package into folder."""
    program = os.path.join(folder, "root", "usr", "sbin", "mosquitto")
    if not os.access(program, os.X_OK):
        debs = os.path.join(folder, "debs")
        os.makedirs(debs, exist_ok=True)
        subprocess.run(["apt-get", "download", "mosquitto"], cwd=debs, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        deb = sorted(f for f in os.listdir(debs) if f.startswith("mosquitto_") and f.endswith(".deb"))[-1]
        subprocess.run(["dpkg-deb", "-x", os.path.join(debs, deb), os.path.join(folder, "root")], check=True)
    return program


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def openssl(*words, cwd):
    subprocess.run(["openssl", *words], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Certificates:
    """A CA of the test's own (ca.pem), a server certificate it signed for
    127.0.0.1 and localhost (server.pem), one it signed for another name
    (elsewhere.pem), and a second CA that signed none of them (other-ca.pem)."""

    def __init__(self, work):
        self.folder = os.path.join(work, "tls")
        os.makedirs(self.folder, exist_ok=True)
        key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        for ca in ("ca", "other-ca"):
            openssl("req", "-x509", *key, "-keyout", f"{ca}.key", "-out", f"{ca}.pem", "-days", "2",
                    "-subj", f"/CN=usb-barometer test {ca}", cwd=self.folder)
        for name, names in (("server", "DNS:localhost,IP:127.0.0.1"), ("elsewhere", "DNS:elsewhere.invalid")):
            openssl("req", "-new", *key, "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", f"/CN={name}",
                    cwd=self.folder)
            with open(os.path.join(self.folder, f"{name}.ext"), "w") as f:
                f.write(f"subjectAltName={names}\nextendedKeyUsage=serverAuth\n")
            openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                    "-days", "2", "-extfile", f"{name}.ext", "-out", f"{name}.pem", cwd=self.folder)
        for name in os.listdir(self.folder):
            os.chmod(os.path.join(self.folder, name), 0o644)

    def path(self, name):
        return os.path.join(self.folder, name)


class Broker:
    """One broker on 127.0.0.1:port that lets in the given users only; with
    certificates, also over TLS on tls_port (the server certificate) and
    elsewhere_port (the one for another name)."""

    def __init__(self, folder, work, users, certificates=None):
        self.program = unpacked_broker(folder)
        self.passwd = os.path.join(os.path.dirname(os.path.dirname(self.program)), "bin", "mosquitto_passwd")
        self.work = work
        self.port = free_port()
        self.process = None
        self.log = os.path.join(work, "mosquitto.log")
        passwords = os.path.join(work, "mosquitto.passwd")
        if os.path.exists(passwords):
            os.remove(passwords)
        for user, password in users.items():
            subprocess.run([self.passwd, "-b", *([] if os.path.exists(passwords) else ["-c"]), passwords, user, password],
                           check=True, stdout=subprocess.DEVNULL)
        os.chmod(passwords, 0o600)
        self.config = os.path.join(work, "mosquitto.conf")
        with open(self.config, "w") as f:
            # Run as root, it would change to a user "mosquitto" that only the
            # package makes; it stays who it is.
            f.write(f"user {pwd.getpwuid(os.getuid()).pw_name}\n"
                    f"allow_anonymous false\npassword_file {passwords}\n"
                    f"persistence false\nlog_dest file {self.log}\nlog_type all\nconnection_messages true\n"
                    f"listener {self.port} 127.0.0.1\n")
            self.tls_port = self.elsewhere_port = None
            if certificates:
                self.tls_port, self.elsewhere_port = free_port(), free_port()
                for port, name in ((self.tls_port, "server"), (self.elsewhere_port, "elsewhere")):
                    f.write(f"listener {port} 127.0.0.1\ncertfile {certificates.path(name + '.pem')}\n"
                            f"keyfile {certificates.path(name + '.key')}\n")

    def start(self):
        self.process = subprocess.Popen([self.program, "-c", self.config], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                for port in (self.port, self.tls_port, self.elsewhere_port):
                    if port:
                        socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return
            except OSError:
                if self.process.poll() is not None:
                    raise RuntimeError(f"mosquitto ended with {self.process.returncode}; see {self.log}")
                time.sleep(0.05)
        raise RuntimeError(f"mosquitto did not listen on 127.0.0.1:{self.port}:\n{self.log_text()}")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        self.process = None

    def log_text(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""


class Subscriber:
    """mosquitto_sub on a topic filter, each message as [retained, topic, payload]."""

    def __init__(self, broker, user, password, topic="#"):
        self.process = subprocess.Popen(
            ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-u", user, "-P", password, "-t", topic,
             "-F", "%r %t %p"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        os.set_blocking(self.process.stdout.fileno(), False)
        self.buffer = b""
        self.messages = []

    def pump(self):
        while True:
            try:
                chunk = os.read(self.process.stdout.fileno(), 65536)
            except BlockingIOError:
                return
            if not chunk:
                return
            self.buffer += chunk
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                retained, topic, payload = line.decode("utf-8").split(" ", 2)
                self.messages.append((retained == "1", topic, payload))

    def wait_for(self, what, condition, timeout=10.0):
        """The first message from now on for which condition holds."""
        deadline = time.monotonic() + timeout
        start = len(self.messages)
        while True:
            self.pump()
            for m in self.messages[start:]:
                if condition(*m):
                    return m
            start = len(self.messages)
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}; messages:\n" +
                                     "\n".join(map(str, self.messages[-30:])))
            time.sleep(0.02)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


def retained(broker, user, password, topic, count, timeout=5):
    """What a new subscriber gets at once: the retained messages, as {topic: payload}."""
    result = subprocess.run(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-u", user, "-P", password,
                             "-t", topic, "-F", "%r %t %p", "-C", str(count), "-W", str(timeout), "--retained-only"],
                            capture_output=True, timeout=timeout + 10)
    found = {}
    for line in result.stdout.decode("utf-8").splitlines():
        flag, name, payload = line.split(" ", 2)
        if flag == "1":
            found[name] = payload
    return found
