#!/usr/bin/python3
"""Small HTTPS server for the update tests.

Serves files from --root; /status/<code> answers that status, /redirect?to=<url>
answers 302 to <url>, /echo answers the request headers as JSON. Prints the
port it listens on as its first line of output.
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        if self.server.log:
            with open(self.server.log, "a") as f:
                f.write(json.dumps({"path": self.path, "headers": dict(self.headers)}) + "\n")

    def answer(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        if code not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if code not in (204, 304):
            self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/status/"):
            self.answer(int(url.path.rsplit("/", 1)[1]), b"{}")
        elif url.path == "/redirect":
            to = urllib.parse.parse_qs(url.query)["to"][0]
            self.answer(302, b"", [("Location", to)])
        elif url.path == "/echo":
            self.answer(200, json.dumps(dict(self.headers)).encode(), [("Content-Type", "application/json")])
        else:
            path = os.path.join(self.server.root, url.path.lstrip("/"))
            if self.server.root and os.path.isfile(path):
                with open(path, "rb") as f:
                    self.answer(200, f.read())
            else:
                self.answer(404, b"not here")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--root", default="")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--log", default="")
    a = p.parse_args()
    server = http.server.ThreadingHTTPServer((a.host, a.port), Handler)
    server.root = a.root
    server.log = a.log
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
