"""A small HTTPS server for the download tests.

Usage: tls_server.py CERT KEY [GAMES_ROOT]. Listens on a free loopback port, prints "port N" once ready, then
one line per request: "PATH<TAB>USER-AGENT". Paths:
  /body?n=N[&chunked=1]  N bytes (byte i is i*7 mod 251), with or without Content-Length
  /missing               404
  /to-https              302 to https://localhost/body?n=5
  /to-http?port=P        302 to http://localhost:P/body?n=5
  /stall                 headers, 10 of 100 bytes, then silence
  /games/NAME            the file NAME of GAMES_ROOT, when given (else 404)
  /files/PATH[?nolength=1]
                         the file PATH (sub-folders allowed) of GAMES_ROOT; without
                         Content-Length (the connection closed at its end) when asked;
                         any PATH with a folder "status-500" answers 500
  /declared?n=N          Content-Length N, then 10 bytes and the connection closed
"""
import http.server
import os
import ssl
import sys
import time
import urllib.parse


def body(n):
    return bytes((i * 7) % 251 for i in range(n))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        print(f"{self.path}\t{self.headers.get('User-Agent', '')}", flush=True)
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/body":
            data = body(int(query["n"]))
            self.send_response(200)
            if query.get("chunked") == "1":
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for start in range(0, len(data), 1000):
                    piece = data[start:start + 1000]
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            else:
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
        elif url.path == "/to-https":
            self.redirect("https://localhost/body?n=5")
        elif url.path == "/to-http":
            self.redirect(f"http://localhost:{query['port']}/body?n=5")
        elif url.path.startswith("/games/") and GAMES_ROOT and "/" not in url.path[7:]:
            path = os.path.join(GAMES_ROOT, url.path[7:])
            if not os.path.isfile(path):
                return self.not_found()
            with open(path, "rb") as file:
                data = file.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        elif url.path.startswith("/files/") and GAMES_ROOT:
            self.send_file(url.path[7:], query.get("nolength") == "1")
        elif url.path == "/declared":
            self.send_response(200)
            self.send_header("Content-Length", query["n"])
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body(10))
            self.close_connection = True
        elif url.path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(body(10))
            self.wfile.flush()
            time.sleep(30)
        else:
            self.not_found()

    def send_file(self, relative, no_length):
        parts = relative.split("/")
        if "status-500" in parts:
            self.send_response(500)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path = os.path.join(GAMES_ROOT, *parts)
        if ".." in parts or "" in parts or not os.path.isfile(path):
            return self.not_found()
        with open(path, "rb") as file:
            data = file.read()
        self.send_response(200)
        if no_length:
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
        for start in range(0, len(data), 1 << 20):
            self.wfile.write(data[start:start + (1 << 20)])

    def not_found(self):
        self.send_response(404)
        self.send_header("Content-Length", "9")
        self.end_headers()
        self.wfile.write(b"not found")

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()


GAMES_ROOT = sys.argv[3] if len(sys.argv) > 3 else None


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()


main()
