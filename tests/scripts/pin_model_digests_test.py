#!/usr/bin/env python3
"""scripts/pin-model-digests against a stand-in hub on 127.0.0.1."""

import hashlib
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import unittest

SOURCE = os.environ.get("TOVIRA_SOURCE_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PROGRAM = os.path.join(SOURCE, "scripts", "pin-model-digests")

REPOSITORY = "fixtures/tiny-model"
REVISION = "a1" * 20
FILES = {
    "config.json": b'{"model_type":"tiny"}',
    "weights/model.bin": bytes(range(256)) * 40,
    "tokenizer.json": b'{"version":"1.0"}' * 3,
    "README.md": b"not pinned",
}
LFS = {"weights/model.bin"}
# What the table pins: path and kind of digest, sizes from the fixture.
PINNED = [("config.json", "gitSHA1"), ("tokenizer.json", "gitSHA1"), ("weights/model.bin", "sha256")]


def git_blob(data):
    return hashlib.sha1(b"blob %d\0" % len(data) + data).hexdigest()


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def listing_entry(path, data):
    entry = {"type": "file", "oid": git_blob(data), "size": len(data), "path": path}
    if path in LFS:
        entry["oid"] = git_blob(b"a large-file pointer stands here\n")
        entry["lfs"] = {"oid": sha256(data), "size": len(data), "pointerSize": 134}
    return entry


class Hub(http.server.ThreadingHTTPServer):
    """Answers like the model hub: a revision's info, its tree in pages, its files."""

    def __init__(self):
        super().__init__(("127.0.0.1", 0), HubHandler)
        self.routes = {}
        self.requests = []
        self.reset()

    def reset(self, files=None, revision_answer=REVISION):
        files = FILES if files is None else files
        self.routes.clear()
        api = f"/api/models/{REPOSITORY}"
        self.routes[f"{api}/revision/{REVISION}"] = (200, json.dumps({"id": REPOSITORY, "sha": revision_answer}), {})
        entries = [{"type": "directory", "oid": "0" * 40, "size": 0, "path": "weights"}]
        entries += [listing_entry(path, data) for path, data in files.items()]
        # Two pages, joined by the hub's Link header.
        tree = f"{api}/tree/{REVISION}"
        self.routes[tree] = (200, json.dumps(entries[:2]), {"Link": f'<{tree}?recursive=true&cursor=2>; rel="next"'})
        self.routes[tree + "?cursor=2"] = (200, json.dumps(entries[2:]), {})
        for path, data in files.items():
            self.routes[f"/{REPOSITORY}/resolve/{REVISION}/{path}"] = (200, data, {})

    def base(self):
        return f"http://127.0.0.1:{self.server_address[1]}/"


class HubHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.replace("?recursive=true&", "?").replace("?recursive=true", "")
        self.server.requests.append(self.path)
        status, body, headers = self.server.routes.get(path, (404, "not found", {}))
        body = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        for key, value in headers.items():
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


def table(files=None):
    files = FILES if files is None else files
    entries = [{"path": path, "size": len(files[path]), kind: ""} for path, kind in PINNED]
    return {"packages": [{"id": "tiny", "repository": REPOSITORY, "revision": REVISION, "files": entries}]}


class PinModelDigestsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.hub = Hub()
        threading.Thread(target=cls.hub.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.hub.shutdown()
        cls.hub.server_close()

    def setUp(self):
        self.hub.reset()
        self.hub.requests.clear()
        self.folder = tempfile.TemporaryDirectory()
        self.table = os.path.join(self.folder.name, "pinned-files.json")
        self.write(table())

    def tearDown(self):
        self.folder.cleanup()

    def write(self, value):
        with open(self.table, "w", encoding="utf-8") as stream:
            json.dump(value, stream)

    def run_program(self, *arguments, hub=None):
        return subprocess.run([sys.executable, PROGRAM, "--hub", hub or self.hub.base(), "--table", self.table,
                               *arguments], capture_output=True, text=True, timeout=120)

    def read(self):
        with open(self.table, encoding="utf-8") as stream:
            return stream.read()

    def test_writes_the_table_with_the_hubs_digests(self):
        for arguments in ([], ["--verify"]):
            with self.subTest(arguments=arguments):
                self.write(table())
                result = self.run_program(*arguments)
                self.assertEqual(result.returncode, 0, result.stderr)
                written = json.loads(self.read())
                self.assertEqual(written["packages"][0]["files"], [
                    {"path": "config.json", "size": 21, "gitSHA1": git_blob(FILES["config.json"])},
                    {"path": "tokenizer.json", "size": 51, "gitSHA1": git_blob(FILES["tokenizer.json"])},
                    {"path": "weights/model.bin", "size": 10240, "sha256": sha256(FILES["weights/model.bin"])},
                ])
                self.assertEqual(written["packages"][0]["repository"], REPOSITORY)
                downloads = [path for path in self.hub.requests if "/resolve/" in path]
                self.assertEqual(len(downloads), 3 if arguments else 0)
                self.hub.requests.clear()

    def test_refusals_name_the_fault_and_leave_the_table_alone(self):
        shorter = dict(FILES, **{"config.json": b"{}"})
        without = {path: data for path, data in FILES.items() if path != "tokenizer.json"}
        wrong_kind = table()
        wrong_kind["packages"][0]["files"][0] = {"path": "config.json", "size": 21, "sha256": ""}
        pinned_other = table()
        pinned_other["packages"][0]["files"][1]["gitSHA1"] = "f" * 40
        tree = f"/api/models/{REPOSITORY}/tree/{REVISION}"
        cases = [
            ("a size that differs", lambda: self.hub.reset(files=shorter), None, "config.json is 2 bytes"),
            ("a missing file", lambda: self.hub.reset(files=without), None, "tokenizer.json is missing"),
            ("another revision", lambda: self.hub.reset(revision_answer="b2" * 20), None, "not the pinned"),
            ("an HTTP error", lambda: self.hub.routes.update({tree: (500, "busy", {})}), None, "HTTP 500"),
            ("a malformed listing", lambda: self.hub.routes.update({tree: (200, "[{", {})}), None, "not JSON"),
            ("a listing that is no list", lambda: self.hub.routes.update({tree: (200, "{}", {})}), None,
             "not a list"),
            ("a digest of the wrong kind", lambda: None, wrong_kind, "config.json: the table wants a SHA-256"),
            ("a digest already pinned otherwise", lambda: None, pinned_other, "already pins gitSHA1 ffff"),
        ]
        for name, arrange, start, message in cases:
            with self.subTest(name):
                self.hub.reset()
                arrange()
                self.write(start or table())
                before = self.read()
                result = self.run_program()
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertIn("nothing written", result.stderr)
                self.assertEqual(self.read(), before)
                self.assertEqual(os.listdir(self.folder.name), ["pinned-files.json"])

    def test_verify_catches_a_listing_that_lies(self):
        tree = f"/api/models/{REPOSITORY}/tree/{REVISION}?cursor=2"
        status, body, headers = self.hub.routes[tree]
        entries = json.loads(body)
        for entry in entries:
            if entry["path"] == "weights/model.bin":
                entry["lfs"]["oid"] = sha256(b"other bytes")
        self.hub.routes[tree] = (status, json.dumps(entries), headers)
        before = self.read()

        trusting = self.run_program("--output", os.path.join(self.folder.name, "trusted.json"))
        self.assertEqual(trusting.returncode, 0, trusting.stderr)
        result = self.run_program("--verify")
        self.assertEqual(result.returncode, 1)
        self.assertIn("weights/model.bin: the hub lists sha256", result.stderr)
        self.assertEqual(self.read(), before)

    def test_a_sha256_pinned_for_a_file_kept_in_git_stands_or_becomes_its_git_sha1(self):
        known = table()
        known["packages"][0]["files"][0] = {"path": "config.json", "size": 21, "sha256": sha256(FILES["config.json"])}
        self.write(known)
        result = self.run_program()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(self.read())["packages"][0]["files"][0], known["packages"][0]["files"][0])

        self.write(known)
        result = self.run_program("--verify")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(self.read())["packages"][0]["files"][0],
                         {"path": "config.json", "size": 21, "gitSHA1": git_blob(FILES["config.json"])})

        # A pinned SHA-256 the served bytes do not have is refused, not replaced.
        wrong = table()
        wrong["packages"][0]["files"][0] = {"path": "config.json", "size": 21, "sha256": sha256(b"other bytes")}
        self.write(wrong)
        before = self.read()
        result = self.run_program("--verify")
        self.assertEqual(result.returncode, 1)
        self.assertIn("config.json: the table pins sha256", result.stderr)
        self.assertEqual(self.read(), before)

    def test_a_hub_off_this_machine_needs_https(self):
        result = self.run_program(hub="http://hub.invalid/")
        self.assertEqual(result.returncode, 1)
        self.assertIn("must use https", result.stderr)


if __name__ == "__main__":
    unittest.main()
