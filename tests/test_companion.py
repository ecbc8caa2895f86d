"""provlink_http: from a response of each HTTP library to its manifest, the
Link field for a file, the middleware, and the provlink command, on real
clients and servers over loopback."""

import asyncio
import contextlib
import http.server
import json
import pathlib
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request
from typing import List, Optional

import pytest

import provlink
import provlink_http
from provlink_http import ManifestLocation, RedirectError, link_field, manifest_link
from support import import_if_installed, needs, raw_response_head, serving_asgi

aiohttp, httpx, requests = map(import_if_installed, ["aiohttp", "httpx", "requests"])

# A JUMBF superbox whose description box carries the label "c2pa": the
# beginning of a C2PA manifest store.
DESCRIPTION = b"\x63\x32\x70\x61\x00\x11\x00\x10\x80\x00\x00\xaa\x00\x38\x9b\x71" + b"\x03" + b"c2pa\x00"
JUMBF = (8 + 8 + len(DESCRIPTION)).to_bytes(4, "big") + b"jumb" + (8 + len(DESCRIPTION)).to_bytes(4, "big") + b"jumd"
JUMBF += DESCRIPTION

# Each path: status, header fields, body. The redirects carry decoy links of their own.
PAGES = {
    "/asset": (200, [("Link", "</manifests/m.c2pa>; rel=c2pa-manifest")], b"asset"),
    "/first-hop": (302, [("Location", "/second-hop"), ("Link", "</decoy.c2pa>; rel=c2pa-manifest")], b""),
    "/second-hop": (301, [("Location", "/asset"), ("Link", "</decoy.c2pa>; rel=c2pa-manifest")], b""),
    "/two-fields": (200, [("Link", "</style.css>; rel=preload"), ("Link", '<m.c2pa>; rel="c2pa-manifest"')], b""),
    "/escaped": (200, [("Link", "</a%20b%23c.c2pa>; rel=c2pa-manifest")], b""),
    "/competing": (200, [("Link", "</a.c2pa>; rel=c2pa-manifest"), ("Link", "</b.c2pa>; rel=c2pa-manifest")], b""),
    "/embedded": (200, [("Link", "<photo.jpg#jumbf=c2pa>; rel=c2pa-manifest")], b""),
    "/none": (200, [("Link", "</next>; rel=next")], b""),
    "/wrong-type": (200, [("Link", "</plain.c2pa>; rel=c2pa-manifest")], b""),
    "/missing-manifest": (200, [("Link", "</gone.c2pa>; rel=c2pa-manifest")], b""),
    "/not-a-manifest": (200, [("Link", "</asset>; rel=c2pa-manifest")], b""),
    "/slow": (200, [], b""),
    "/manifests/m.c2pa": (200, [("Content-Type", "application/c2pa")], JUMBF + b"\x00" * 100),
    "/plain.c2pa": (200, [("Content-Type", "text/plain")], JUMBF),
}


class Site(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, body_too):
        if self.path == "/slow":
            time.sleep(3)
        status, fields, body = PAGES.get(self.path, (404, [], b"not found"))
        self.send_response(status)
        for name, value in fields:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body_too:
            self.wfile.write(body)

    def do_GET(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)

    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def site():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Site)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_port}"
    server.shutdown()
    server.server_close()


def urllib_get(url, method="GET"):
    with urllib.request.urlopen(urllib.request.Request(url, method=method), timeout=10) as response:
        return manifest_link(response)


def httpx_async(url, method="GET", **options):
    async def get():
        async with httpx.AsyncClient(**options) as client:
            return manifest_link(await client.request(method, url))

    return asyncio.run(get())


def aiohttp_get(url, method="get", **options):
    async def get():
        async with aiohttp.ClientSession() as session:
            async with getattr(session, method)(url, **options) as response:
                return manifest_link(response)

    return asyncio.run(get())


# Each library's call that follows redirects, GET and HEAD.
FOLLOWING = {
    "urllib GET": pytest.param(urllib_get),
    "urllib HEAD": pytest.param(lambda url: urllib_get(url, "HEAD")),
    "requests GET": pytest.param(lambda url: manifest_link(requests.get(url, timeout=10)), marks=needs("requests")),
    "requests HEAD": pytest.param(
        lambda url: manifest_link(requests.head(url, allow_redirects=True, timeout=10)), marks=needs("requests")
    ),
    "httpx GET": pytest.param(
        lambda url: manifest_link(httpx.get(url, follow_redirects=True, timeout=10)), marks=needs("httpx")
    ),
    "httpx HEAD": pytest.param(
        lambda url: manifest_link(httpx.head(url, follow_redirects=True, timeout=10)), marks=needs("httpx")
    ),
    "httpx async": pytest.param(lambda url: httpx_async(url, follow_redirects=True), marks=needs("httpx")),
    "aiohttp GET": pytest.param(aiohttp_get, marks=needs("aiohttp")),
    "aiohttp HEAD": pytest.param(lambda url: aiohttp_get(url, "head", allow_redirects=True), marks=needs("aiohttp")),
}

ANSWERS = {
    "/first-hop": ManifestLocation("{site}/manifests/m.c2pa", None, False),
    "/two-fields": ManifestLocation("{site}/m.c2pa", None, False),
    "/escaped": ManifestLocation("{site}/a%20b%23c.c2pa", None, False),
    "/embedded": ManifestLocation("{site}/photo.jpg#jumbf=c2pa", "c2pa", True),
    "/none": None,
}


@pytest.mark.parametrize("get", FOLLOWING.values(), ids=FOLLOWING)
def test_every_library_reaches_the_manifest(site, get):
    for path, expected in ANSWERS.items():
        if expected is not None:
            expected = ManifestLocation(expected.url.format(site=site), expected.jumbf, expected.is_embedded)
        assert get(site + path) == expected, path
    with pytest.raises(ValueError, match="^more than one c2pa-manifest target was advertised$"):
        get(site + "/competing")


# Each library's call that does not follow redirects, and what its error says to do.
NOT_FOLLOWING = {
    "requests HEAD": pytest.param(
        lambda url: manifest_link(requests.head(url, timeout=10)), "allow_redirects=True", marks=needs("requests")
    ),
    "httpx GET": pytest.param(lambda url: manifest_link(httpx.get(url)), "follow_redirects=True", marks=needs("httpx")),
    "httpx HEAD": pytest.param(
        lambda url: manifest_link(httpx.head(url)), "follow_redirects=True", marks=needs("httpx")
    ),
    "httpx async": pytest.param(httpx_async, "follow_redirects=True", marks=needs("httpx")),
    "aiohttp HEAD": pytest.param(lambda url: aiohttp_get(url, "head"), "allow_redirects=True", marks=needs("aiohttp")),
    "urllib without redirects": pytest.param(lambda url: urllib_unredirected(url), "HTTPRedirectHandler"),
}


class NoRedirects(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


def urllib_unredirected(url):
    """What an opener that does not redirect raises for a redirect: an HTTPError, itself a response."""
    try:
        urllib.request.build_opener(NoRedirects).open(url, timeout=10)
    except urllib.error.HTTPError as error:
        with error:
            return manifest_link(error)
    raise AssertionError("no redirect")


@pytest.mark.parametrize("get, remedy", NOT_FOLLOWING.values(), ids=NOT_FOLLOWING)
def test_a_redirect_is_refused_never_read(site, get, remedy):
    with pytest.raises(RedirectError) as raised:
        get(site + "/first-hop")
    assert "redirect" in str(raised.value) and remedy in str(raised.value)
    assert not isinstance(raised.value, ValueError)


@pytest.mark.parametrize("response", [{"Link": "</m.c2pa>; rel=c2pa-manifest"}, "</m.c2pa>", None])
def test_an_object_of_no_known_kind_is_refused(response):
    with pytest.raises(TypeError, match="requests, httpx, aiohttp or urllib.request"):
        manifest_link(response)


# link_field: (path, root, mount) and the field.
FIELDS = [
    ("photo.c2pa", "/srv/assets", "", '</photo.c2pa>; rel="c2pa-manifest"'),
    ("/srv/assets/sub/photo.c2pa", "/srv/assets", "/assets", '</assets/sub/photo.c2pa>; rel="c2pa-manifest"'),
    ("my photo #1 café 100%.c2pa", "/srv", "/", '</my%20photo%20%231%20caf%C3%A9%20100%25.c2pa>; rel="c2pa-manifest"'),
    ("a?b=c.c2pa", "/srv", "/static files/", '</static%20files/a%3Fb%3Dc.c2pa>; rel="c2pa-manifest"'),
    ("sub/../photo.c2pa", "/srv", "", '</photo.c2pa>; rel="c2pa-manifest"'),
]


@pytest.mark.skipif(sys.platform == "win32", reason="the roots are POSIX paths")
@pytest.mark.parametrize("path, root, mount, field", FIELDS)
def test_link_field_quotes_each_segment_from_the_root(path, root, mount, field):
    assert link_field(path, root, mount) == field
    assert link_field(pathlib.Path(path), pathlib.Path(root), mount) == field


@pytest.mark.skipif(sys.platform == "win32", reason="the roots are POSIX paths")
@pytest.mark.parametrize("path", ["/etc/passwd", "../outside.c2pa", "sub/../../outside.c2pa", "/srv/assetsx/m.c2pa", "."])
def test_link_field_refuses_a_path_not_under_the_root(path):
    with pytest.raises(ValueError, match="root"):
        link_field(path, "/srv/assets")


def test_the_media_type_is_registered():
    provlink_http.register_media_type()
    import mimetypes

    assert mimetypes.guess_type("photo.c2pa")[0] == provlink_http.MEDIA_TYPE == "application/c2pa"


def provlink_command(*arguments, stdin=""):
    """The provlink command, as python -m provlink_http runs it."""
    command = [sys.executable, "-m", "provlink_http", *arguments]
    return subprocess.run(command, input=stdin, capture_output=True, text=True, timeout=120)


# Each case: the command's arguments (paths on the site), its exit status,
# and what its output says.
COMMANDS = {
    "a manifest through two redirects": (["/first-hop"], 0, "{site}/first-hop: {site}/manifests/m.c2pa\n"),
    "none": (["/none"], 1, "{site}/none: no manifest advertised\n"),
    "competing": (["/competing"], 2, "{site}/competing: competing manifest links\n"),
    "embedded": (["/embedded"], 0, "{site}/embedded: embedded, in the JUMBF box 'c2pa' of {site}/photo.jpg#jumbf=c2pa\n"),
    "a 404": (["/gone"], 2, "{site}/gone: error: HTTP 404 Not Found\n"),
    "a slow reply": (["--timeout", "0.5", "/slow"], 2, "{site}/slow: error: cannot fetch: timed out\n"),
    "checked": (
        ["--check", "/asset"],
        0,
        "{site}/asset: {site}/manifests/m.c2pa\n  check: 200, application/c2pa, %d bytes, JUMBF label 'c2pa'\n"
        "  check: passed\n" % (len(JUMBF) + 100),
    ),
    "a wrong media type": (
        ["--check", "/wrong-type"],
        2,
        "{site}/wrong-type: {site}/plain.c2pa\n  check: 200, text/plain, %d bytes, JUMBF label 'c2pa'\n"
        "  check: FAILED: served as text/plain, not application/c2pa\n" % len(JUMBF),
    ),
    "not a manifest": (
        ["--check", "/not-a-manifest"],
        2,
        "{site}/not-a-manifest: {site}/asset\n  check: 200, no Content-Type, 5 bytes, JUMBF label None\n"
        "  check: FAILED: served as no type, not application/c2pa; does not begin as a JUMBF superbox labelled c2pa\n",
    ),
    "a missing manifest": (["--check", "/missing-manifest"], 2, "{site}/missing-manifest: {site}/gone.c2pa\n  check: FAILED: HTTP 404\n"),
    "an embedded manifest, checked": (["--check", "/embedded"], 0, None),
    "one found, one none": (["/asset", "/none"], 1, None),
    "one found, one competing": (["/asset", "/competing", "/none"], 2, None),
}


@pytest.mark.parametrize("arguments, status, output", COMMANDS.values(), ids=COMMANDS)
def test_the_command(site, arguments, status, output):
    result = provlink_command(*(site + argument if argument.startswith("/") else argument for argument in arguments))
    assert (result.returncode, result.stderr) == (status, ""), result.stderr
    if output is not None:
        assert result.stdout == output.format(site=site)


def test_the_command_reads_urls_from_a_file(site, tmp_path):
    urls = tmp_path / "urls.txt"
    urls.write_text(f"{site}/asset\n\n{site}/embedded\n")
    result = provlink_command("--from", str(urls), site + "/none")
    assert [line.split(": ", 1)[0] for line in result.stdout.splitlines()] == [site + path for path in ["/none", "/asset", "/embedded"]]
    assert result.returncode == 1


def test_the_command_answers_in_the_order_given_as_json(site):
    paths = ["/slow", "/asset", "/none", "/competing", "/embedded"] * 2
    result = provlink_command("--json", "-", stdin="".join(f"{site}{path}\n" for path in paths))
    reports = [json.loads(line) for line in result.stdout.splitlines()]
    assert [report["url"] for report in reports] == [site + path for path in paths]
    assert [report["result"] for report in reports[:5]] == ["none", "found", "none", "competing", "embedded"]
    assert (reports[1]["manifest"], reports[1]["is_embedded"]) == (f"{site}/manifests/m.c2pa", False)
    assert result.returncode == 2


@pytest.mark.parametrize(
    "url, message",
    [
        ("not a url", "error: not an http or https URL"),
        ("ftp://example.com/x", "error: not an http or https URL"),
        ("http://127.0.0.1:1/", "error: cannot fetch: "),  # nothing listens on port 1
        ("http://127.0.0.1:1/a b\r\nX: y", "error: "),
    ],
)
def test_a_bad_url_is_a_message_not_a_traceback(url, message):
    result = provlink_command(url)
    assert (result.returncode, result.stderr) == (2, "")
    shown = url if url.isprintable() else repr(url)
    assert result.stdout.startswith(f"{shown}: {message}") and result.stdout.count("\n") == 1


@pytest.mark.parametrize(
    "arguments", [[], ["--timeout", "0", "http://x/"], ["--timeout", "soon", "http://x/"], ["--from", "/no/such/file"]]
)
def test_bad_arguments_exit_2(arguments):
    result = provlink_command(*arguments)
    assert result.returncode == 2
    assert result.stderr.startswith("usage: provlink") and "Traceback" not in result.stderr


def test_the_console_script_is_installed():
    script = pathlib.Path(sys.executable).with_name("provlink.exe" if sys.platform == "win32" else "provlink")
    if not script.exists():
        pytest.skip(f"no {script.name} beside this interpreter: provlink is not installed in its environment")
    result = subprocess.run([str(script), "--help"], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0 and result.stdout.startswith("usage: provlink [-h]")


@pytest.fixture()
def served(tmp_path):
    """A root of assets with sidecars, beside a directory outside it that has some too."""
    root, outside = tmp_path / "root", tmp_path / "outside"
    for directory in (root, outside, root / "photos"):
        directory.mkdir()
    for name in ["photo.jpg", "photo.c2pa", "photos/deep.jpg", "photos/deep.c2pa", "orphan.c2pa", "dir.c2pa"]:
        (root / name).write_bytes(JUMBF)
    (root / "dir").mkdir()
    for name in ["secret.jpg", "secret.c2pa"]:
        (outside / name).write_bytes(b"x")
    with contextlib.suppress(OSError, NotImplementedError):  # Windows may refuse symbolic links
        (root / "leads-out.jpg").symlink_to(outside / "secret.jpg")
    return root


def text_files(environ, start_response):
    """A WSGI application that serves every path as text, not knowing manifests."""
    start_response("200 OK", [("Content-Type", "text/plain"), ("Content-Length", "2")])
    return [b"ok"]


async def asgi_text_files(scope, receive, send):
    await send({"type": "http.response.start", "status": 200, "headers": [(b"content-type", b"text/plain")]})
    await send({"type": "http.response.body", "body": b"ok"})


@contextlib.contextmanager
def wsgi_server(app):
    from wsgiref.simple_server import WSGIRequestHandler, make_server

    class Quiet(WSGIRequestHandler):
        def log_message(self, *args):
            pass

    with make_server("127.0.0.1", 0, app, handler_class=Quiet) as server:
        threading.Thread(target=server.serve_forever, daemon=True).start()
        yield server.server_port
        server.shutdown()


def starlette_files(root):
    from starlette.staticfiles import StaticFiles

    return StaticFiles(directory=root)


MIDDLEWARE = {
    "wsgiref": pytest.param(lambda root: wsgi_server(provlink_http.ManifestLinks(text_files, root))),
    "uvicorn": pytest.param(
        lambda root: serving_asgi(provlink_http.AsgiManifestLinks(asgi_text_files, root)), marks=needs("uvicorn")
    ),
    "uvicorn, Starlette": pytest.param(
        lambda root: serving_asgi(provlink_http.AsgiManifestLinks(starlette_files(root), root)),
        marks=needs("uvicorn", "starlette"),
    ),
}

# The paths the middleware adds no link to, each of a kind it refuses.
REFUSED = {
    "/%2E%2E/outside/secret.jpg": "climbs out with an encoded ..",
    "/photos/..%2F..%2Foutside/secret.jpg": "climbs out with .. and encoded slashes",
    "/leads-out.jpg": "a symbolic link that leads out",
    "/dir": "a directory",
    "/missing.jpg": "no such file",
    "/a%00b.jpg": "a NUL",
    "/" + "a" * 300 + ".jpg": "a name too long",
}


def link_fields(head):
    return [line.split(b":", 1)[1].strip().decode() for line in head[1:] if line.lower().startswith(b"link:")]


def content_type(head):
    return next(line.split(b":", 1)[1].strip().decode() for line in head[1:] if line.lower().startswith(b"content-type:"))


@pytest.mark.parametrize("serve", MIDDLEWARE.values(), ids=MIDDLEWARE)
def test_the_middleware_links_files_under_the_root_and_nothing_else(served, serve):
    with serve(served) as port:
        assert link_fields(raw_response_head(port, "/photo.jpg")) == ['</photo.c2pa>; rel="c2pa-manifest"']
        assert link_fields(raw_response_head(port, "/photos/deep.jpg")) == ['</photos/deep.c2pa>; rel="c2pa-manifest"']
        manifest = raw_response_head(port, "/photo.c2pa")
        assert (link_fields(manifest), content_type(manifest)) == ([], "application/c2pa")
        for path, kind in REFUSED.items():
            assert link_fields(raw_response_head(port, path)) == [], kind


@needs("pydantic")
def test_manifest_link_is_a_pydantic_field():
    import pydantic

    class Report(pydantic.BaseModel):
        url: str
        links: List[provlink_http.ManifestLink]
        first: Optional[provlink_http.ManifestLink] = None

    fields = ['</m.c2pa#jumbf=c2pa>; rel="c2pa-manifest"']
    report = Report(url="https://example.com/photo.jpg", links=provlink.locate_all(fields), first=provlink.extract(fields))
    assert report.first == {"uri": "/m.c2pa#jumbf=c2pa", "jumbf": "c2pa", "is_embedded": True}
    assert Report.model_validate_json(report.model_dump_json()) == report
    with pytest.raises(pydantic.ValidationError):
        Report(url="x", links=[{"uri": "/m.c2pa"}])
