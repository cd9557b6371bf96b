#!/usr/bin/env python3
"""A local HTTPS update server for the end-to-end tests.

Listens on 127.0.0.1 only, on a port of its own choosing (written to --port-file once it listens),
answers GET requests from a table of routes, writes every request line to --log, and ends by
itself after --lifetime seconds.

Routes (--route PATH=ANSWER, repeatable):
  text:STRING        200 with STRING as body (\\n and \\r are understood)
  file:PATH          200 with the bytes of PATH
  status:CODE        CODE with a short body
  endless            200 whose body never ends
  silent             the TLS handshake is made, then nothing is answered
  redirect:URL       302 to URL
Unknown paths get 404.

--plain serves plain http (no TLS), for redirects away from https.
--no-handshake accepts connections and never starts the TLS handshake (nor reads anything).
"""
import argparse
import http.server
import os
import socket
import ssl
import sys
import threading
import time


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--lifetime", type=float, default=60)
    p.add_argument("--route", action="append", default=[])
    p.add_argument("--no-handshake", action="store_true")
    p.add_argument("--plain", action="store_true")
    return p.parse_args()


def main():
    args = parse_args()
    routes = {}
    for r in args.route:
        path, _, answer = r.partition("=")
        routes[path] = answer
    log_lock = threading.Lock()

    def log(line):
        with log_lock, open(args.log, "a") as f:
            f.write(line + "\n")

    # The whole process ends after its lifetime, whatever its threads are doing.
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()

    if args.no_handshake:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        publish(args.port_file, listener.getsockname()[1])
        held = []
        while True:
            conn, _ = listener.accept()
            held.append(conn)  # kept open, never read: no handshake ever starts
            log("CONNECT (no handshake)")

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        timeout = 30  # a client that goes quiet frees its thread

        def setup(self):
            self.request.settimeout(self.timeout)
            if hasattr(self.request, "do_handshake"):
                self.request.do_handshake()
            super().setup()

        def log_message(self, *a):
            pass

        def send_body(self, code, body, extra=()):
            self.send_response(code)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            for k, v in extra:
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            log("GET " + self.path + " agent=" + self.headers.get("User-Agent", ""))
            answer = routes.get(self.path)
            if answer is None:
                return self.send_body(404, b"not found")
            kind, _, value = answer.partition(":")
            if kind == "text":
                return self.send_body(200, value.replace("\\n", "\n").replace("\\r", "\r").encode())
            if kind == "file":
                with open(value, "rb") as f:
                    return self.send_body(200, f.read())
            if kind == "status":
                return self.send_body(int(value), b"status")
            if kind == "redirect":
                return self.send_body(302, b"moved", [("Location", value)])
            if kind == "silent":
                time.sleep(args.lifetime)
                return
            if kind == "endless":
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.end_headers()  # no length: the body ends when the connection does
                piece = b"0.0.6.0 " * 1024
                try:
                    while True:
                        self.wfile.write(piece)
                except OSError:
                    log("ENDLESS stopped by the client")
                return
            self.send_body(500, b"bad route")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if not args.plain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        # The handshake runs on each connection's own thread, at its first read: a client that
        # connects and stalls never holds up the accept loop and the other clients.
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    publish(args.port_file, server.server_address[1])
    server.serve_forever()


def publish(port_file, port):
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.replace(tmp, port_file)


if __name__ == "__main__":
    sys.exit(main())
