"""The static OpenSSL and libmosquitto of the Windows builds, under Wine,
against Debian's mosquitto: a probe linked with them publishes over plain TCP
and over TLS, trusting a CA made by openssl here through a file or through
Windows' ROOT store, and is refused a broker it must not trust. It imports
only Windows' own DLLs."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mqtt_broker import Broker, Subscriber, free_port  # noqa: E402

USER, PASSWORD = "probe", "probe-secret"
# What a Windows program may import: DLLs every Windows has.
WINDOWS_DLLS = {"advapi32.dll", "bcrypt.dll", "crypt32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
                "ole32.dll", "shell32.dll", "user32.dll", "ws2_32.dll"}


def check_imports(objdump, probe):
    dump = subprocess.run([objdump, "-p", probe], capture_output=True, text=True, check=True).stdout
    dlls = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
    assert "kernel32.dll" in dlls and "crypt32.dll" in dlls, f"objdump's imports not read: {sorted(dlls)}"
    foreign = sorted(dlls - WINDOWS_DLLS)
    assert not foreign, f"the probe needs DLLs Windows lacks: {foreign}"


def make_certificates(folder):
    """A test CA with the broker's certificate for localhost, and another CA."""
    os.makedirs(folder, exist_ok=True)

    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)

    for ca in ("ca", "other-ca"):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{ca}.key", "-out", f"{ca}.pem",
                "-days", "2", "-subj", f"/CN=Barometer test {ca}", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "broker.key", "-out", "broker.csr", "-subj",
            "/CN=localhost")
    with open(os.path.join(folder, "broker.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "broker.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
            "broker.pem", "-days", "2", "-extfile", "broker.ext")
    return {name: os.path.join(folder, name) for name in ("ca.pem", "other-ca.pem", "broker.pem", "broker.key")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--broker-dir", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    check_imports(args.objdump, args.probe)

    os.makedirs(args.work, exist_ok=True)
    certs = make_certificates(os.path.join(args.work, "certs"))
    broker = Broker(args.broker_dir, args.work, {USER: PASSWORD})
    tls_port = free_port()
    with open(broker.config, "a") as f:
        f.write(f"listener {tls_port} 127.0.0.1\ncertfile {certs['broker.pem']}\nkeyfile {certs['broker.key']}\n")
    # Wine reads the command line in the locale's encoding: UTF-8 carries the Cyrillic path.
    env = dict(os.environ, WINEPREFIX=args.prefix, LC_ALL="C.UTF-8")

    def probe(*words):
        result = subprocess.run([args.emulator, args.probe, *words], env=env, capture_output=True, text=True,
                                timeout=120)
        return result.returncode, result.stdout

    def publish(host, port, message, *options):
        return probe("publish", host, str(port), USER, PASSWORD, "probe/tls", message, *options)

    # (name, host, port, options, what the probe prints: "published" or the reasons)
    # A path in UTF-8 reaches the file whatever Windows' code page.
    cyrillic_ca = os.path.join(os.path.dirname(certs["ca.pem"]), "корневой сертификат.pem")
    shutil.copyfile(certs["ca.pem"], cyrillic_ca)
    cases = [
        ("plain TCP", "localhost", broker.port, [], ["published"]),
        ("TLS, the CA as a file", "localhost", tls_port, ["--tls", "--cafile", certs["ca.pem"]], ["published"]),
        ("TLS, the CA as a file with a Cyrillic name", "localhost", tls_port, ["--tls", "--cafile", cyrillic_ca],
         ["published"]),
        ("TLS, another CA as the file", "localhost", tls_port, ["--tls", "--cafile", certs["other-ca.pem"]],
         ["certificate verify failed", "verify error: unable to get local issuer certificate"]),
        ("TLS, the broker by an address its certificate does not name", "127.0.0.1", tls_port,
         ["--tls", "--cafile", certs["ca.pem"]], ["certificate verify failed", "verify error: IP address mismatch"]),
        ("TLS, the CA in neither the file nor the ROOT store", "localhost", tls_port, ["--tls"],
         ["certificate verify failed", "verify error: unable to get local issuer certificate"]),
        ("TLS, a CA file that is not there", "localhost", tls_port,
         ["--tls", "--cafile", os.path.join(args.work, "certs", "missing.pem")],
         [f"cannot read the CA file {os.path.join(args.work, 'certs', 'missing.pem')}: No such file or directory"]),
    ]
    # The same CA through Windows' ROOT store alone, then taken out again.
    through_roots = [
        ("TLS, the CA in the ROOT store", "localhost", tls_port, ["--tls"], ["published"]),
        # A CA file stands in for the store, as on Linux for the system's CAs.
        ("TLS, the CA in the ROOT store but another CA as the file", "localhost", tls_port,
         ["--tls", "--cafile", certs["other-ca.pem"]],
         ["certificate verify failed", "verify error: unable to get local issuer certificate"]),
    ]
    after_roots = [
        ("TLS, the CA taken out of the ROOT store", "localhost", tls_port, ["--tls"],
         ["certificate verify failed", "verify error: unable to get local issuer certificate"]),
    ]

    failures = []
    broker.start()
    subscriber = Subscriber(broker, USER, PASSWORD, "probe/#")
    time.sleep(0.5)
    try:
        def run(table):
            for number, (name, host, port, options, expected) in enumerate(table):
                message = f"{name} {number} {time.monotonic()}"
                status, out = publish(host, port, message, *options)
                print(f"{name}: exit {status}: " + " | ".join(out.splitlines()))
                published = expected == ["published"]
                if published:
                    if status != 0 or out.strip() != "published":
                        failures.append(f"{name}: exit {status}, printed:\n{out}")
                        continue
                    try:
                        subscriber.wait_for(name, lambda retained, topic, payload: payload == message)
                    except AssertionError as e:
                        failures.append(f"{name}: {e}")
                else:
                    missing = [text for text in expected if text not in out]
                    if status != 1 or missing:
                        failures.append(f"{name}: exit {status}, lacks {missing}, printed:\n{out}")
                    time.sleep(0.3)
                    subscriber.pump()
                    if any(payload == message for _, _, payload in subscriber.messages):
                        failures.append(f"{name}: the broker got the message")

        run(cases)
        status, out = probe("trust", certs["ca.pem"])
        if status != 0:
            failures.append(f"adding the CA to the ROOT store: exit {status}: {out}")
        try:
            run(through_roots)
        finally:
            status, out = probe("untrust", certs["ca.pem"])
            if status != 0:
                failures.append(f"taking the CA out of the ROOT store: exit {status}: {out}")
        run(after_roots)
    finally:
        subscriber.stop()
        broker.stop()
    if failures:
        print("\n\n".join(failures))
        print("broker log:\n" + broker.log_text()[-4000:])
        return 1
    print("all cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
