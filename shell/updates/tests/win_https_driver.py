"""Runs the WinHTTP tests under Wine against the loopback HTTPS server of the Linux tests.

Usage: win_https_driver.py WINE_RUN TEST_EXE SOURCE_DIR. Makes a throw-away CA and a "localhost"
certificate with openssl, starts media/linux/tests/tls_server.py on a free port, hands the port,
the certificate's DER file (the one pinned certificate the test accepts) and a closed port to the
test in its environment, and stops the server by its process id.
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading

MAKE = """set -e
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj /CN=test-ca
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out localhost.key
openssl req -new -key localhost.key -out localhost.csr -subj /CN=localhost
printf 'subjectAltName=DNS:localhost\\n' > localhost.ext
openssl x509 -req -in localhost.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \\
  -extfile localhost.ext -out localhost.pem
openssl x509 -in localhost.pem -outform DER -out localhost.der
"""


def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main():
    wine_run, test_exe, source = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["bash", "-c", MAKE], cwd=folder, check=True, capture_output=True)
        root = os.path.join(folder, "root")
        os.mkdir(root)
        server = subprocess.Popen(
            [sys.executable, os.path.join(source, "media/linux/tests/tls_server.py"),
             os.path.join(folder, "localhost.pem"), os.path.join(folder, "localhost.key"), root],
            stdout=subprocess.PIPE, text=True)
        try:
            line = server.stdout.readline()
            if not line.startswith("port "):
                print("the TLS server did not start")
                return 1
            environment = dict(os.environ)
            environment["NURVO_TEST_HTTPS_PORT"] = line.split()[1]
            environment["NURVO_TEST_CLOSED_PORT"] = str(closed_port())
            environment["NURVO_TEST_CERT_DER"] = "Z:" + os.path.join(folder, "localhost.der")
            # The server's request lines are read and dropped, so its pipe never fills.
            threading.Thread(target=server.stdout.read, daemon=True).start()
            return subprocess.run([wine_run, test_exe, "--gtest_filter=WinHttp.*"],
                                  env=environment, timeout=240).returncode
        finally:
            server.kill()
            server.wait()


sys.exit(main())
