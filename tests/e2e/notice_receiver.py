#!/usr/bin/env python3
"""A webhook receiver on 127.0.0.1 that records every request and answers as each service does.

Usage: notice_receiver.py PORT_FILE LOG_FILE

Writes its port to PORT_FILE once it listens, then appends one JSON line per request to
LOG_FILE: {"method", "path", "body"}. The first part of the path picks the answer:
/dingtalk and /wecom {"errcode":0,...}, /feishu {"code":0,...}, /slack "ok", /fail2 HTTP 500 to
the first two requests of each path and 200 after, /silent no answer at all, anything else 200.
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
seen = {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_request(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8") if length else ""
        with lock:
            with open(sys.argv[2], "a", encoding="utf-8") as log:
                log.write(json.dumps({"method": method, "path": self.path, "body": body}) + "\n")
            count = seen.get(self.path, 0)
            seen[self.path] = count + 1
        kind = self.path.split("/")[1].split("?")[0]
        if kind == "silent":
            time.sleep(3600)
            return
        status, answer = 200, b"OK"
        if kind in ("dingtalk", "wecom"):
            answer = b'{"errcode":0,"errmsg":"ok"}'
        elif kind == "feishu":
            answer = b'{"code":0,"msg":"success","data":{}}'
        elif kind == "slack":
            answer = b"ok"
        elif kind == "fail2" and count < 2:
            status, answer = 500, b"busy"
        self.send_response(status)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def do_POST(self):
        self.handle_request("POST")

    def do_GET(self):
        self.handle_request("GET")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(sys.argv[1], "w") as port_file:
    port_file.write(str(server.server_address[1]))
server.serve_forever()
