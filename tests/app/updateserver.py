#!/usr/bin/env python3
"""A small update server for the update checker's tests, on 127.0.0.1.

Serves a folder like Python's http.server, plus a few misbehaving paths:
  /stall/...     accepts and never answers
  /trickle/...   announces 1 MB, sends 1000 bytes, then never sends more
  /short/...     announces 1000 bytes, sends 500 and closes
  /long/...      announces 10 bytes, sends 100
  /to-http/...   redirects to plain http on this server
  /to-file/...   redirects to a local file

Prints "port <n>" once it listens; "closed" when a client gives up on a
stalled request; "tls-refused" when a client refuses the TLS handshake.
"""
import argparse
import functools
import http.server
import select
import ssl
import sys


def say(text):
    print(text, flush=True)


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def wait_for_close(self):
        # Blocks until the client hangs up, then tells the test.
        while True:
            readable, _, _ = select.select([self.connection], [], [], 3600)
            if readable and not self.connection.recv(4096):
                say("closed")
                return

    def do_GET(self):
        first = self.path.split("?")[0].split("/")[1]
        if first == "stall":
            self.wait_for_close()
        elif first == "trickle":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(b"x" * 1000)
            self.wfile.flush()
            self.wait_for_close()
        elif first == "short":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 500)
        elif first == "long":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"x" * 100)
        elif first in ("to-http", "to-file"):
            port = self.server.server_address[1]
            target = ("http://127.0.0.1:%d/pkg.deb" % port if first == "to-http"
                      else "file:///etc/hostname")
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            super().do_GET()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    tls = None

    def finish_request(self, request, client_address):
        if self.tls:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                say("tls-refused")
                return
        super().finish_request(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    handler = functools.partial(Handler, directory=args.dir)
    server = Server(("127.0.0.1", 0), handler)
    if args.cert:
        server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.tls.load_cert_chain(args.cert, args.key)
    say("port %d" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
