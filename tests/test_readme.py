"""Every code block of the README runs: the examples with `>>>` as doctests,
each other block by a test of its own, found by the block's first line."""

import asyncio
import doctest
import pathlib
import re
import urllib.parse
import urllib.request

import pytest

import provlink
import provlink_http
from support import (
    import_if_installed,
    mypy_strict,
    needs,
    needs_mypy,
    run_python,
    serving_asgi,
    serving_link_fields,
)

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = ROOT / "README.md"
aiohttp, fastapi, httpx, requests, yarl = map(import_if_installed, ["aiohttp", "fastapi", "httpx", "requests", "yarl"])


def code_blocks():
    """The README's Python blocks that are not doctests, by their first line."""
    blocks = re.findall(r"```python\n(.*?)```", README.read_text(encoding="utf-8"), re.S)
    return {block.split("\n", 1)[0]: block for block in blocks if not block.startswith(">>>")}


def test_readme_examples():
    result = doctest.testfile(str(README), module_relative=False, optionflags=doctest.ELLIPSIS)
    assert result.attempted > 0
    assert result.failed == 0


def test_every_other_block_has_its_test():
    assert set(code_blocks()) == {
        "# A client, with requests",
        "# A client, with httpx",
        "# HEAD, its redirects followed",
        "# What manifest_link does, with requests",
        "# The Link fields of a response",
        "# Resolving the link against the response's URL",
        "# Serving .c2pa files as application/c2pa",
        "# A FastAPI server",
        "# The sidecar middleware, around an application that serves /srv/assets",
        "# Typed use",
    }


MANIFEST = '</manifests/photo.c2pa>; rel="c2pa-manifest"'
FIELDS = {
    "/photos/one": ["</style.css>; rel=preload", MANIFEST],
    "/photos/none": ["</style.css>; rel=preload"],
    "/photos/competing": [MANIFEST, '</other.c2pa>; rel="c2pa-manifest"'],
}


@pytest.fixture(scope="module")
def site():
    with serving_link_fields(FIELDS, redirects={"/photos/moved": "/photos/one"}) as url:
        yield url


# Each client from a path that advertises one manifest (through a redirect,
# for httpx), and from one where two compete.
@pytest.mark.parametrize(
    "block, path",
    [
        pytest.param("# A client, with requests", "/photos/one", marks=needs("requests")),
        pytest.param("# A client, with httpx", "/photos/moved", marks=needs("httpx")),
    ],
)
def test_the_client(site, block, path):
    done = {"url": site + path}
    exec(code_blocks()[block], done)
    assert done["manifest_url"] == f"{site}/manifests/photo.c2pa"
    none = {"url": f"{site}/photos/none"}
    exec(code_blocks()[block], none)
    assert none["manifest"] is None and none["manifest_url"] is None
    competing = {"url": f"{site}/photos/competing"}
    if block.endswith("requests"):
        exec(code_blocks()[block], competing)
        assert competing["manifest"] is None and competing["manifest_url"] is None
    else:
        with pytest.raises(ValueError, match="more than one"):
            exec(code_blocks()[block], competing)


@needs("requests", "httpx", "aiohttp")
def test_head_with_its_redirects_followed(site):
    url = f"{site}/photos/moved"
    lines = code_blocks()["# HEAD, its redirects followed"].splitlines()[1:]
    responses = {}
    for line in lines:
        library = line.rsplit("# ", 1)[1]
        if library == "aiohttp":

            async def head():
                async with aiohttp.ClientSession() as session:
                    done = {"session": session, "url": url}
                    exec("async def run():\n    " + line + "\n    return response", done)
                    async with await done["run"]() as response:
                        return provlink_http.manifest_link(response)

            responses[library] = asyncio.run(head())
        else:
            done = {"requests": requests, "httpx": httpx, "url": url}
            exec(line, done)
            responses[library] = provlink_http.manifest_link(done["response"])
    assert {library: manifest.url for library, manifest in responses.items()} == dict.fromkeys(
        ["requests", "httpx", "aiohttp"], f"{site}/manifests/photo.c2pa"
    )


@needs("requests")
def test_what_manifest_link_does(site):
    done = {"response": requests.get(f"{site}/photos/moved", timeout=10)}
    exec(code_blocks()["# What manifest_link does, with requests"], done)
    assert done["manifest_url"] == f"{site}/manifests/photo.c2pa"


def aiohttp_response(url):
    async def fetch():
        async with aiohttp.ClientSession() as session, session.get(url) as response:
            return response

    return asyncio.run(fetch())


@needs("requests", "httpx", "aiohttp")
def test_each_librarys_fields(site):
    url = f"{site}/photos/one"
    with urllib.request.urlopen(url, timeout=10) as response:
        responses = {"urllib.request": response}
    responses.update(requests=requests.get(url, timeout=10), httpx=httpx.get(url, timeout=10))
    responses["aiohttp"] = aiohttp_response(url)
    lines = code_blocks()["# The Link fields of a response"].splitlines()[1:]
    assert len(lines) == len(responses)
    for line in lines:
        library = line.rsplit("# ", 1)[1]
        done = {"response": responses[library]}
        exec(line, done)
        assert done["fields"] == FIELDS["/photos/one"], library


@needs("requests", "httpx", "aiohttp")
def test_each_library_resolves_the_link(site):
    url = f"{site}/photos/moved"
    responses = {"requests": requests.get(url, timeout=10), "httpx": httpx.get(url, follow_redirects=True, timeout=10)}
    responses["aiohttp"] = aiohttp_response(url)
    with urllib.request.urlopen(url, timeout=10) as response:
        responses["urllib.request"] = response
    lines = code_blocks()["# Resolving the link against the response's URL"].splitlines()[1:]
    for line in lines:
        for library in line.rsplit("# ", 1)[1].split(", "):
            done = {"response": responses.pop(library), "link": {"uri": "../manifests/a%20b.c2pa"}}
            exec(line, {"urllib": urllib, "yarl": yarl}, done)
            assert done["manifest_url"] == f"{site}/manifests/a%20b.c2pa", library
    assert responses == {}


def test_serving_c2pa_files_as_application_c2pa():
    # In an interpreter of its own, where nothing has told mimetypes of it yet.
    block = code_blocks()["# Serving .c2pa files as application/c2pa"]
    result = run_python(block + "\nimport mimetypes\nprint(mimetypes.guess_type('photo.c2pa'))")
    assert (result.returncode, result.stdout, result.stderr) == (0, "('application/c2pa', None)\n", "")


@needs("fastapi", "httpx", "uvicorn")
def test_the_fastapi_server(tmp_path):
    (tmp_path / "assets").mkdir()
    (tmp_path / "secret.jpg").write_bytes(b"secret")
    for name in ["photo.jpg", "photo.c2pa", "holiday #1.jpg", "holiday #1.c2pa", "plain.jpg"]:
        (tmp_path / "assets" / name).write_bytes(name.encode())
    done = {}
    exec(code_blocks()["# A FastAPI server"], done)
    done["ASSETS"] = (tmp_path / "assets").resolve()
    with serving_asgi(done["app"]) as port:
        with httpx.Client(base_url=f"http://127.0.0.1:{port}/assets/", timeout=10) as client:
            assert client.get("photo.jpg").headers["link"] == '</assets/photo.c2pa>; rel="c2pa-manifest"'
            named = client.get(urllib.parse.quote("holiday #1.jpg"))
            assert named.content == b"holiday #1.jpg"
            assert named.headers["link"] == '</assets/holiday%20%231.c2pa>; rel="c2pa-manifest"'
            manifest = client.get("photo.c2pa")
            assert (manifest.content, manifest.headers["content-type"]) == (b"photo.c2pa", "application/c2pa")
            assert "link" not in client.get("plain.jpg").headers
            refused = ["missing.jpg", "%2E%2E", "a%2F..%2F..%2Fetc", "..%2Fsecret.jpg"]
            assert [client.get(name).status_code for name in refused] == [404] * len(refused)


def test_the_sidecar_middleware():
    def app(*args):
        raise AssertionError("not called")

    done = {"wsgi_app": app, "asgi_app": app}
    exec(code_blocks()["# The sidecar middleware, around an application that serves /srv/assets"], done)
    assert type(done["wsgi_app"]) is provlink_http.ManifestLinks and done["wsgi_app"].app is app
    assert type(done["asgi_app"]) is provlink_http.AsgiManifestLinks and done["asgi_app"].app is app


def test_typed_use_runs():
    done = {"__name__": "typed_use"}
    exec(code_blocks()["# Typed use"], done)
    assert done["manifest_uri"]([MANIFEST]) == "/manifests/photo.c2pa"
    assert done["manifest_uri"]([]) is None


@needs_mypy
def test_typed_use_passes_mypy_strict(tmp_path):
    source = tmp_path / "typed_use.py"
    source.write_text(code_blocks()["# Typed use"], encoding="utf-8")
    result = mypy_strict(source, cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


def test_the_readme_names_every_function():
    text = README.read_text(encoding="utf-8")
    assert all(f"`{name}`" in text for name in provlink.__all__)
