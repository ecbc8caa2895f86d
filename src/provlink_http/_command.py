"""The provlink command: which manifest store each URL advertises.

    provlink [--check] [--json] [--timeout SECONDS] [--from FILE] URL...

Exit status: 0 when every URL advertises a manifest (and passes --check),
1 when some advertise none, 2 on an error: competing links, a failed check,
a network error or a bad argument.
"""

import argparse
import concurrent.futures
import http.client
import json
import sys
import urllib.error
import urllib.parse
import urllib.request
from typing import Any, Dict, Iterator, List, Optional, Sequence, TextIO, Tuple

from ._client import manifest_link
from ._server import MEDIA_TYPE

# What --check reads of a manifest, at most.
CHECK_LIMIT = 64 * 1024
WORKERS = 4


def _jumbf_label(body: bytes) -> Optional[str]:
    """The label of the description box of the JUMBF superbox that `body`
    begins with, or None where it begins with none (ISO/IEC 19566-5)."""

    def box(at: int) -> Optional[Tuple[bytes, int, int]]:
        if len(body) < at + 8:
            return None
        size, kind = int.from_bytes(body[at : at + 4], "big"), body[at + 4 : at + 8]
        header = 8
        if size == 1:  # the size follows, in 64 bits
            if len(body) < at + 16:
                return None
            size, header = int.from_bytes(body[at + 8 : at + 16], "big"), 16
        return kind, at + header, size

    superbox = box(0)
    if superbox is None or superbox[0] != b"jumb":
        return None
    description = box(superbox[1])
    if description is None or description[0] != b"jumd":
        return None
    toggles_at = description[1] + 16  # after the content type's UUID
    if len(body) <= toggles_at or not body[toggles_at] & 0x02:  # no label
        return None
    label_end = body.find(b"\0", toggles_at + 1)
    if label_end < 0:
        return None
    return body[toggles_at + 1 : label_end].decode("utf-8", "replace")


def _check(url: str, timeout: float) -> Dict[str, Any]:
    """What is served at a sidecar manifest's URL: status, type, size, and
    whether it begins as a C2PA manifest store."""
    request = urllib.request.Request(url, headers={"Accept": MEDIA_TYPE})
    try:
        response = urllib.request.urlopen(request, timeout=timeout)
    except urllib.error.HTTPError as error:
        error.close()
        return {"status": error.code, "ok": False, "problem": f"HTTP {error.code}"}
    with response:
        body = response.read(CHECK_LIMIT)
        length = response.headers.get("Content-Length")
        kind = response.headers.get_content_type() if response.headers.get("Content-Type") else None
    # The size the server gives, or what was read when that was the whole body.
    size: Optional[int] = int(length) if length and length.isdigit() else None
    if size is None and len(body) < CHECK_LIMIT:
        size = len(body)
    label = _jumbf_label(body)
    problems = []
    if kind != MEDIA_TYPE:
        problems.append(f"served as {kind or 'no type'}, not {MEDIA_TYPE}")
    if label != "c2pa":
        problems.append("does not begin as a JUMBF superbox labelled c2pa")
    result: Dict[str, Any] = {"status": response.status, "content_type": kind, "size": size, "jumbf_label": label}
    result["ok"] = not problems
    if problems:
        result["problem"] = "; ".join(problems)
    return result


def _inspect(url: str, check: bool, timeout: float) -> Dict[str, Any]:
    """One URL's report."""
    report: Dict[str, Any] = {"url": url}
    parts = urllib.parse.urlsplit(url)
    if parts.scheme not in ("http", "https") or not parts.netloc:
        return {**report, "result": "error", "error": "not an http or https URL"}
    try:
        # urlopen follows up to 10 redirects; the body is not read.
        with urllib.request.urlopen(url, timeout=timeout) as response:
            try:
                location = manifest_link(response)
            except ValueError as error:
                return {**report, "result": "competing", "error": str(error)}
    except urllib.error.HTTPError as error:
        error.close()
        return {**report, "result": "error", "error": f"HTTP {error.code} {error.reason}"}
    except urllib.error.URLError as error:
        return {**report, "result": "error", "error": f"cannot fetch: {error.reason}"}
    except (OSError, http.client.HTTPException) as error:
        return {**report, "result": "error", "error": f"cannot fetch: {error or type(error).__name__}"}
    except ValueError as error:  # a URL that http.client refuses: a space, a control character
        return {**report, "result": "error", "error": f"bad URL: {error}"}
    if location is None:
        return {**report, "result": "none"}
    report.update(
        result="embedded" if location.is_embedded else "found",
        manifest=location.url,
        jumbf=location.jumbf,
        is_embedded=location.is_embedded,
    )
    if check and not location.is_embedded:
        try:
            report["check"] = _check(location.url, timeout)
        except (OSError, http.client.HTTPException, ValueError) as error:
            reason = getattr(error, "reason", None) or error or type(error).__name__
            report["check"] = {"ok": False, "problem": f"cannot fetch: {reason}"}
    return report


def _text(report: Dict[str, Any]) -> str:
    url, result = report["url"], report["result"]
    if not url.isprintable():  # a line break in it would pass for another line
        url = repr(url)
    if result == "found":
        line = f"{url}: {report['manifest']}"
    elif result == "embedded":
        line = f"{url}: embedded, in the JUMBF box {report['jumbf']!r} of {report['manifest']}"
    elif result == "none":
        line = f"{url}: no manifest advertised"
    elif result == "competing":
        line = f"{url}: competing manifest links"
    else:
        line = f"{url}: error: {report['error']}"
    check = report.get("check")
    if check is not None:
        if "status" in check and "size" in check:
            size = f"{check['size']} bytes" if check["size"] is not None else f"over {CHECK_LIMIT // 1024} KiB"
            line += (
                f"\n  check: {check['status']}, {check['content_type'] or 'no Content-Type'}, {size}, "
                f"JUMBF label {check['jumbf_label']!r}"
            )
        line += "\n  check: passed" if check["ok"] else f"\n  check: FAILED: {check['problem']}"
    return line


def _exit_status(reports: Sequence[Dict[str, Any]]) -> int:
    failed = any(r["result"] in ("error", "competing") or not r.get("check", {"ok": True})["ok"] for r in reports)
    if failed:
        return 2
    return 1 if any(r["result"] == "none" for r in reports) else 0


def _lines(file: TextIO) -> Iterator[str]:
    return (line.strip() for line in file if line.strip())


def _urls(arguments: Sequence[str], files: Sequence[TextIO], stdin: TextIO) -> Iterator[str]:
    """The URLs given, with `-` standing for those on standard input, then those of the files, one a line."""
    for argument in arguments:
        if argument == "-":
            yield from _lines(stdin)
        else:
            yield argument
    for file in files:
        with file:
            yield from _lines(file)


def _positive(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number of seconds: {text!r}") from None
    if not value > 0:
        raise argparse.ArgumentTypeError(f"not a positive number of seconds: {text!r}")
    return value


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="provlink",
        description="Which C2PA manifest store each URL advertises in its Link fields: a GET that follows "
        "redirects, whose body is not read.",
        epilog="Exit status: 0 when every URL advertises a manifest (and passes --check), 1 when some advertise "
        "none, 2 on an error (competing links, a failed check, a network error, a bad argument).",
    )
    parser.add_argument("urls", nargs="*", metavar="URL", help="a URL, or - for URLs one a line on standard input")
    parser.add_argument(
        "--from",
        dest="files",
        action="append",
        default=[],
        type=argparse.FileType("r"),
        metavar="FILE",
        help="read URLs one a line from FILE too (- for standard input)",
    )
    parser.add_argument(
        "--check",
        action="store_true",
        help=f"also fetch a sidecar manifest (its first {CHECK_LIMIT // 1024} KiB) and check its status, its "
        f"Content-Type ({MEDIA_TYPE}) and that it begins as a JUMBF superbox labelled c2pa",
    )
    parser.add_argument("--json", action="store_true", help="one JSON object per URL, in the order given")
    parser.add_argument("--timeout", type=_positive, default=10.0, metavar="SECONDS", help="for each request (10)")
    options = parser.parse_args(argv)
    urls = list(_urls(options.urls, options.files, sys.stdin))
    if not urls:
        parser.error("no URL given")

    progress = sys.stderr.isatty() and len(urls) > 1
    reports = []
    with concurrent.futures.ThreadPoolExecutor(min(WORKERS, len(urls))) as pool:
        for done, report in enumerate(pool.map(lambda url: _inspect(url, options.check, options.timeout), urls), 1):
            if progress:
                sys.stderr.write("\r\x1b[K")
            print(json.dumps(report) if options.json else _text(report), flush=True)
            if progress:
                sys.stderr.write(f"{done}/{len(urls)} URLs")
                sys.stderr.flush()
            reports.append(report)
    if progress:
        sys.stderr.write("\r\x1b[K")
    return _exit_status(reports)
