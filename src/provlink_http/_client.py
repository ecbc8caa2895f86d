"""From a response of a common HTTP library to where its manifest store is."""

import urllib.parse
from typing import Any, Callable, Dict, List, NamedTuple, Optional

import provlink

from ._types import ManifestLocation


class RedirectError(Exception):
    """The response is a redirect, whose own Link fields are not the asset's.

    Not a ValueError, so that code catching competing links does not take a
    redirect for a response without a manifest."""


class _Head(NamedTuple):
    """What is read of a response: its status, the Location field, its final URL, its Link fields as received."""

    status: int
    location: Optional[str]
    url: str
    fields: List[str]


def _requests(response: Any) -> _Head:
    headers = response.headers
    # requests joins repeated fields in response.headers; urllib3's headers,
    # under it, keep them as received.
    raw_headers: Any = getattr(getattr(response, "raw", None), "headers", None)
    if hasattr(raw_headers, "getlist"):
        fields = raw_headers.getlist("Link")
    else:
        fields = [headers["Link"]] if "Link" in headers else []
    return _Head(response.status_code, headers.get("Location"), response.url, fields)


def _httpx(response: Any) -> _Head:
    headers = response.headers
    return _Head(response.status_code, headers.get("location"), str(response.url), headers.get_list("link"))


def _aiohttp(response: Any) -> _Head:
    headers = response.headers
    return _Head(response.status, headers.get("Location"), str(response.url), headers.getall("Link", []))


def _urllib(response: Any) -> _Head:
    headers = response.headers
    status = getattr(response, "status", None) or response.getcode()
    return _Head(status, headers.get("Location"), response.geturl(), headers.get_all("Link") or [])


class _Kind(NamedTuple):
    read: Callable[[Any], _Head]
    # How to make the library follow redirects, HEAD included.
    follow: str


_URLLIB = _Kind(
    _urllib,
    "urllib.request.urlopen follows redirects, HEAD included, unless its opener was built without "
    "HTTPRedirectHandler",
)

# Each kind of response by the module its class comes from, or that
# module's package: no HTTP library is imported here.
_KINDS: Dict[str, _Kind] = {
    "requests": _Kind(
        _requests,
        "requests follows redirects except for HEAD: requests.head(url, allow_redirects=True)",
    ),
    "httpx": _Kind(
        _httpx,
        "httpx follows none unless asked: httpx.get(url, follow_redirects=True), the same for httpx.head, "
        "or httpx.Client(follow_redirects=True)",
    ),
    "aiohttp": _Kind(
        _aiohttp,
        "aiohttp follows redirects except for HEAD: session.head(url, allow_redirects=True)",
    ),
    "http.client": _URLLIB,
    "urllib.response": _URLLIB,
    "urllib.error": _URLLIB,  # HTTPError, a response too
}


def _kind_of(response: object) -> Optional[_Kind]:
    for cls in type(response).__mro__:
        module = getattr(cls, "__module__", None) or ""
        kind = _KINDS.get(module) or _KINDS.get(module.split(".", 1)[0])
        if kind is not None:
            return kind
    return None


def manifest_link(response: object) -> Optional[ManifestLocation]:
    """Where the manifest store that `response` advertises is, or None.

    `response` is a response of requests, httpx (sync or async), aiohttp or
    urllib.request, as its library returns it; its body is not read. Raises
    ValueError when different manifest links compete, as provlink.extract
    does; RedirectError for a redirect (a 3xx with a Location), whose Link
    fields are the redirect's own; TypeError for any other object.
    """
    kind = _kind_of(response)
    if kind is None:
        raise TypeError(
            "manifest_link() takes a response of requests, httpx, aiohttp or urllib.request, "
            f"not '{type(response).__name__}'"
        )
    head = kind.read(response)
    if 300 <= head.status < 400 and head.location is not None:
        raise RedirectError(
            f"a {head.status} redirect to {head.location}: its Link fields are its own, not the asset's; "
            f"read the response at the end of the redirects. {kind.follow}"
        )
    link = provlink.extract(head.fields)
    if link is None:
        return None
    return ManifestLocation(urllib.parse.urljoin(head.url, link["uri"]), link["jumbf"], link["is_embedded"])
