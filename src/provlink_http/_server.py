"""Advertising a file's sidecar manifest: the Link field for a file, and WSGI
and ASGI middleware that add it.

To the wrapped application's response for a file under the root whose
sidecar manifest (the same name with `.c2pa`) lies beside it, the middleware
adds the Link field that advertises it, and it serves a manifest itself as
MEDIA_TYPE. It adds nothing, and passes the request on as it is, where the
path names no file under the root: a path that climbs out with `..` (also
percent-encoded), a symbolic link that leads out, a directory, a file that
does not exist, a name no file can have (a NUL, too long), or a file whose
sidecar's name would be too long.
"""

import mimetypes
import os
import pathlib
import urllib.parse
from typing import Any, Awaitable, Callable, Iterable, List, MutableMapping, Optional, Tuple, Union

import provlink

MEDIA_TYPE = "application/c2pa"

StrPath = Union[str, "os.PathLike[str]"]


def register_media_type() -> None:
    """Makes `mimetypes` know `.c2pa` as MEDIA_TYPE, so that file servers that
    ask it (Starlette's and FastAPI's FileResponse and StaticFiles, Flask's
    send_file, http.server) send a manifest as what it is."""
    mimetypes.add_type(MEDIA_TYPE, ".c2pa")


def link_field(path: StrPath, root: StrPath, mount: str = "") -> str:
    """The Link field value advertising the file `path` under `root`, served
    at the URL path `mount` (plain text, as "/assets", not percent-encoded).

    `path` is absolute or relative to `root`. Each segment of its path from
    the root is percent-encoded from the name's bytes, so that the link names
    exactly that file, whatever the name holds (`%`, `#`, `?`, spaces,
    non-ASCII, bytes that are not UTF-8). A path outside the root, or that
    climbs out of it with `..`, raises ValueError; the file system is not
    read.
    """
    base = pathlib.Path(os.path.normpath(os.path.abspath(root)))
    file = pathlib.Path(os.path.normpath(base / path))
    try:
        relative = file.relative_to(base)
    except ValueError:
        raise ValueError(f"{os.fspath(path)!r} is not under the root {os.fspath(root)!r}") from None
    if not relative.parts:
        raise ValueError(f"{os.fspath(path)!r} is the root itself, not a file under it")
    segments = "".join("/" + urllib.parse.quote(os.fsencode(name), safe="") for name in relative.parts)
    return provlink.format_strict(urllib.parse.quote(os.fsencode(mount.rstrip("/")), safe="/") + segments)


def _served_file(root: pathlib.Path, path: str) -> Optional[pathlib.Path]:
    """The file under `root` that a URL path (decoded) names, or None."""
    try:
        candidate = (root / path.lstrip("/")).resolve()
        if candidate != root and root in candidate.parents and candidate.is_file():
            return candidate
    except (OSError, ValueError):  # a name no file can have: too long, or holding a NUL
        pass
    return None


class _Sidecars:
    """What the middleware asks of a request's path: the Link field of the
    file's sidecar manifest, and whether the file is a manifest itself."""

    def __init__(self, root: StrPath) -> None:
        self.root = pathlib.Path(root).resolve()

    def answer(self, path: str, mount: str) -> Tuple[Optional[str], bool]:
        """The Link field to add, or None; whether the response is a manifest."""
        file = _served_file(self.root, path)
        if file is None:
            return None, False
        if file.suffix == ".c2pa":
            return None, True
        sidecar = file.with_suffix(".c2pa")
        try:
            if not sidecar.is_file():
                return None, False
        except OSError:  # its name is too long for the file system: there is no such file
            return None, False
        return link_field(sidecar, self.root, mount), False


def _with_media_type(headers: Iterable[Tuple[str, str]]) -> List[Tuple[str, str]]:
    return [*((name, value) for name, value in headers if name.lower() != "content-type"), ("Content-Type", MEDIA_TYPE)]


def _wsgi_text(value: str) -> str:
    # WSGI carries the bytes of the path as latin-1 text; a file name is
    # those bytes, as the file system encoding decodes them.
    return os.fsdecode(value.encode("latin-1"))


class ManifestLinks:
    """WSGI middleware that advertises the sidecar manifests of the files
    under `root`, and serves them as MEDIA_TYPE (this module's docstring
    says which paths it leaves alone)."""

    def __init__(self, app: Callable[..., Iterable[bytes]], root: StrPath) -> None:
        self.app = app
        self.sidecars = _Sidecars(root)

    def __call__(self, environ: MutableMapping[str, Any], start_response: Callable[..., Any]) -> Iterable[bytes]:
        link, manifest = self.sidecars.answer(
            _wsgi_text(environ.get("PATH_INFO", "")), _wsgi_text(environ.get("SCRIPT_NAME", ""))
        )
        if link is None and not manifest:
            return self.app(environ, start_response)

        def start(status: str, headers: List[Tuple[str, str]], exc_info: Any = None) -> Any:
            if link is not None:
                headers = [*headers, ("Link", link)]
            elif status.startswith("2"):
                headers = _with_media_type(headers)
            return start_response(status, headers, exc_info)

        return self.app(environ, start)


def _asgi_path(scope: MutableMapping[str, Any]) -> str:
    # raw_path holds the bytes as the client sent them, where path has them
    # decoded as UTF-8, lossily.
    raw = scope.get("raw_path")
    path = os.fsdecode(urllib.parse.unquote_to_bytes(raw)) if raw else scope["path"]
    root_path = scope.get("root_path", "")
    return path[len(root_path) :] if root_path and path.startswith(root_path) else path


Message = MutableMapping[str, Any]


class AsgiManifestLinks:
    """ManifestLinks as ASGI middleware."""

    def __init__(self, app: Callable[..., Awaitable[None]], root: StrPath) -> None:
        self.app = app
        self.sidecars = _Sidecars(root)

    async def __call__(
        self,
        scope: MutableMapping[str, Any],
        receive: Callable[[], Awaitable[Message]],
        send: Callable[[Message], Awaitable[None]],
    ) -> None:
        link, manifest = None, False
        if scope["type"] == "http":
            link, manifest = self.sidecars.answer(_asgi_path(scope), scope.get("root_path", ""))
        if link is None and not manifest:
            await self.app(scope, receive, send)
            return

        async def send_with_link(message: Message) -> None:
            if message["type"] == "http.response.start":
                headers = list(message.get("headers", []))
                if link is not None:
                    # format_strict writes pure ASCII, a valid header as it is.
                    headers.append((b"link", link.encode("ascii")))
                elif 200 <= message["status"] < 300:
                    headers = [(name, value) for name, value in headers if name.lower() != b"content-type"]
                    headers.append((b"content-type", MEDIA_TYPE.encode("ascii")))
                message = {**message, "headers": headers}
            await send(message)

        await self.app(scope, receive, send_with_link)
