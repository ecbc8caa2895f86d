"""Small file servers, WSGI and ASGI, for trying out provlink_http's
middleware, which advertises each file's sidecar C2PA manifest:

    from provlink_http import AsgiManifestLinks, ManifestLinks

    app = ManifestLinks(static_files(root), root)           # WSGI
    app = AsgiManifestLinks(asgi_static_files(root), root)  # ASGI

A request for `/photos/photo.jpg` is then answered with

    Link: </photos/photo.c2pa>; rel="c2pa-manifest"

when `photo.c2pa` lies beside `photo.jpg`. In production the middleware
wraps whatever application serves the assets.
"""

import mimetypes
import os
import pathlib
import urllib.parse

import provlink_http

provlink_http.register_media_type()


def asset_file(root, path):
    """The file under `root` that a URL path (decoded) names, or None."""
    root = pathlib.Path(root).resolve()
    try:
        candidate = (root / path.lstrip("/")).resolve()
        if candidate != root and root in candidate.parents and candidate.is_file():
            return candidate
    except (OSError, ValueError):  # a name no file can have: too long, or holding a NUL
        pass
    return None


def wsgi_path(environ):
    # WSGI carries the bytes of the path as latin-1 text; a file name is
    # those bytes, as the file system encoding decodes them.
    return os.fsdecode(environ.get("PATH_INFO", "").encode("latin-1"))


def asgi_path(scope):
    # raw_path holds the bytes as the client sent them, where path has them
    # decoded as UTF-8, lossily.
    raw = scope.get("raw_path")
    path = os.fsdecode(urllib.parse.unquote_to_bytes(raw)) if raw else scope["path"]
    root_path = scope.get("root_path", "")
    return path[len(root_path) :] if root_path and path.startswith(root_path) else path


def file_response(root, path):
    """Status, headers and body for a GET of `path` from a directory of static files."""
    asset = asset_file(root, path)
    if asset is None:
        return "404 Not Found", [("Content-Type", "text/plain")], b"not found\n"
    body = asset.read_bytes()
    kind = mimetypes.guess_type(asset.name)[0] or "application/octet-stream"
    return "200 OK", [("Content-Type", kind), ("Content-Length", str(len(body)))], body


def static_files(root):
    """A WSGI application serving the files under `root`."""

    def app(environ, start_response):
        status, headers, body = file_response(root, wsgi_path(environ))
        start_response(status, headers)
        return [body]

    return app


def asgi_static_files(root):
    """An ASGI application serving the files under `root`."""

    async def app(scope, receive, send):
        status, headers, body = file_response(root, asgi_path(scope))
        await send(
            {
                "type": "http.response.start",
                "status": int(status.split()[0]),
                "headers": [(name.lower().encode(), value.encode()) for name, value in headers],
            }
        )
        await send({"type": "http.response.body", "body": body})

    return app
