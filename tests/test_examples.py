"""The client and the Flask and FastAPI applications of examples/, over
loopback, as a user runs them. Their packages are examples/requirements.txt,
not the test extra."""

import contextlib
import pathlib
import re
import subprocess
import sys
import threading
import time
import urllib.parse

import pytest

from support import import_if_installed, needs, serving_link_fields

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples"
pytestmark = needs("flask", "requests")
werkzeug_serving = import_if_installed("werkzeug.serving") if import_if_installed("flask") else None


@contextlib.contextmanager
def serving(app):
    server = werkzeug_serving.make_server("127.0.0.1", 0, app)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{server.port}"
    server.shutdown()
    thread.join()


def run_client(*arguments):
    result = subprocess.run(
        [sys.executable, str(EXAMPLES / "client.py"), *arguments], capture_output=True, text=True, timeout=60
    )
    return result.returncode, result.stdout, result.stderr


# Asset names, each with its sidecar manifest; the name a request uses for it.
ASSETS = {
    "photo.jpg": "photo.jpg",
    "holiday #1, 100% [real].jpg": urllib.parse.quote("holiday #1, 100% [real].jpg"),
    "sub/été.jpg": urllib.parse.quote("sub/été.jpg"),
    "sub/photo.jpg": "sub%2Fphoto.jpg",  # an encoded slash names the same file
}


def flask_app(directory):
    sys.path.insert(0, str(EXAMPLES))
    try:
        from flask_app import create_app
    finally:
        sys.path.remove(str(EXAMPLES))
    with serving(create_app(directory)) as url:
        yield url


def fastapi_app(directory):
    """The FastAPI application run as its docstring says, in a process of its
    own, where nothing else has told mimetypes of application/c2pa."""
    command = [sys.executable, str(EXAMPLES / "fastapi_app.py"), directory, "0"]
    with subprocess.Popen(command, stderr=subprocess.PIPE, text=True) as server:
        try:
            deadline = time.monotonic() + 60  # a bound against a hang, not a measure of speed
            while not (started := re.search(r"running on (http://\S+)", server.stderr.readline())):
                assert server.poll() is None and time.monotonic() < deadline, "the FastAPI application did not start"
            yield started.group(1)
        finally:
            server.terminate()


SITES = {"flask": flask_app, "fastapi": fastapi_app}


@pytest.fixture(params=[pytest.param("flask"), pytest.param("fastapi", marks=needs("fastapi", "uvicorn"))])
def site(request, tmp_path):
    assets = tmp_path / "assets"
    (assets / "sub").mkdir(parents=True)
    for name in ASSETS:
        (assets / name).write_bytes(b"asset")
        (assets / name).with_suffix(".c2pa").write_bytes(f"manifest of {name}".encode())
    (assets / "plain.jpg").write_bytes(b"asset")
    yield from SITES[request.param](str(assets))


@pytest.mark.parametrize("name", ASSETS)
def test_client_fetches_the_manifest_that_the_site_advertises(site, tmp_path, name):
    saved = tmp_path / "saved.c2pa"
    code, out, err = run_client(f"{site}/assets/{ASSETS[name]}", str(saved))
    assert (code, err) == (0, "")
    manifest = f"manifest of {name}".encode()
    assert saved.read_bytes() == manifest
    assert out.startswith(f"{site}/assets/") and out.endswith(f": {len(manifest)} bytes, application/c2pa\n")


def test_client_without_a_manifest(site):
    assert run_client(f"{site}/assets/plain.jpg") == (1, "", f"{site}/assets/plain.jpg advertises no C2PA manifest\n")
    code, _, err = run_client(f"{site}/assets/missing.jpg")
    assert code == 1 and "404" in err


@pytest.mark.parametrize(
    "path, expected",
    [
        ("/embedded", (0, "{url} embeds its manifest, in the JUMBF box 'c2pa'\n", "")),
        ("/competing", (1, "", "{url}: more than one c2pa-manifest target was advertised\n")),
    ],
)
def test_client_on_embedded_and_competing_manifests(path, expected):
    fields = {
        "/embedded": ["<photo.jpg#jumbf=c2pa/urn:uuid:1>; rel=c2pa-manifest"],
        "/competing": ["</a.c2pa>; rel=c2pa-manifest", "</b.c2pa>; rel=c2pa-manifest"],
    }
    with serving_link_fields(fields) as site:
        url = site + path
        assert run_client(url) == (expected[0], *(text.format(url=url) for text in expected[1:]))
