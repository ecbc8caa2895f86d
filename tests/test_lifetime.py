"""The edges of an interpreter's life: exit while daemon threads are inside a call."""

import os
import signal
import sys
import sysconfig
import textwrap

import pytest

from support import cpython_only, run_python, run_python_many

# Up to CPython 3.13 a daemon thread that wants the interpreter back after
# finalisation has begun is ended on the spot, inside whatever call it is
# in. Each sequence below makes a call run Python code (and give up the
# interpreter) in a different place.
SEQUENCES = {
    "getitem": """
        class Values:
            def __len__(self):
                return 3
            def __getitem__(self, i):
                if i >= 3:
                    raise IndexError
                time.sleep(0.0001)
                return M
        """,
    "len": """
        class Values:
            def __len__(self):
                time.sleep(0.0001)
                return 1
            def __getitem__(self, i):
                if i >= 1:
                    raise IndexError
                return M
        """,
    "iter": """
        class Values:
            def __len__(self):
                return 2
            def __getitem__(self, i):
                return M
            def __iter__(self):
                time.sleep(0.0001)
                return iter([M, M])
        """,
    "userlist": """
        from collections import UserList
        def Values():
            return UserList([M, M, M])
        """,
    "release": """
        class Item(str):
            def __del__(self):
                time.sleep(0.0001)
        class Values:
            def __len__(self):
                return 2
            def __getitem__(self, i):
                if i >= 2:
                    raise IndexError
                return Item(M)
        """,
}


# What other code may do to the interpreter's end, each the setting up of a
# script that has `threading`, `time` and `provlink` imported: the atexit
# module's functions run early or cleared, as some frameworks and test
# runners do; threading's exit hooks cut short by one that raises or by a
# Ctrl-C while exit waits for a thread pool; threading removed; provlink
# imported first on a thread that threading does not know.
ENDINGS = {
    "none": "import atexit, threading, provlink",
    "exit functions run early": "import atexit, threading, provlink\natexit._run_exitfuncs()",
    "exit functions run early on a daemon thread": """
        import atexit, threading, provlink
        threading.Thread(target=atexit._run_exitfuncs, daemon=True).start()
        """,
    "exit functions cleared": "import atexit, threading, provlink\natexit._clear()",
    "another library's exit hook raises": """
        import threading, provlink
        threading._register_atexit(lambda: 1 / 0)
        """,
    "Ctrl-C while exit waits for a thread pool": """
        import concurrent.futures, signal, threading, provlink
        # A shell without job control starts a background job with SIGINT
        # ignored, and Python keeps what it inherits.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        concurrent.futures.ThreadPoolExecutor(1).submit(time.sleep, 1)
        def interrupt(main=threading.get_ident()):
            while not threading._SHUTTING_DOWN:
                time.sleep(0.01)
            time.sleep(0.05)
            signal.pthread_kill(main, signal.SIGINT)
        threading.Thread(target=interrupt, daemon=True).start()
        """,
    "threading removed before exit": "import sys, threading, provlink",
    "provlink imported first on a bare thread": """
        import _thread
        imported = []
        _thread.start_new_thread(lambda: imported.append(__import__("provlink")), ())
        while not imported:
            time.sleep(0.01)
        provlink = imported[0]
        import threading
        threading.main_thread().is_alive()
        """,
}


# The exception that threading's exit reports, where an ending raises one.
REPORTED = {
    "another library's exit hook raises": "ZeroDivisionError",
    "Ctrl-C while exit waits for a thread pool": "KeyboardInterrupt",
}

# What the main thread does last, where an ending needs it.
LAST = {"threading removed before exit": 'del sys.modules["threading"]'}


def exit_script(kind, ending="none"):
    """Six daemon threads calling provlink on `kind` of sequence, and the interpreter exiting under them."""
    parts = [
        """
        import time
        M = "<m>; rel=c2pa-manifest"
        """,
        SEQUENCES[kind],
        ENDINGS[ending],
        """
        def work():
            while True:
                assert provlink.locate_all(Values()) != []
                assert provlink.extract(Values()) is not None
        for _ in range(6):
            threading.Thread(target=work, daemon=True).start()
        time.sleep(0.2)
        """,
        LAST.get(ending, ""),
    ]
    return "\n".join(textwrap.dedent(part) for part in parts)


# CPython itself dies of a signal now and then as it exits while daemon
# threads wait for the interpreter inside Python code, in its own code: 3.13
# on musl, about one exit in 300 here with list() in place of provlink, on a
# busy machine; 3.10 on glibc, where a thread takes the GIL of an
# interpreter already freed, about one in 50 with five exits at once. There
# an exit that a signal ends is tried once more; elsewhere, never.
CPYTHON_DIES_AT_EXIT = "musl" in (sysconfig.get_config_var("HOST_GNU_TYPE") or "") or sys.version_info[:2] == (3, 10)

# Free-threaded 3.13 hangs now and then in the same place: a daemon thread
# parked for the interpreter while holding the parking lot's bucket, and the
# main thread's finalisation waiting on it (CPython gh-137433, mended after
# 3.13.5). About one exit in 170 here, with any attribute lookup in the
# threads, on a busy machine. There an exit that hangs is tried once more.
CPYTHON_HANGS_AT_EXIT = bool(sysconfig.get_config_var("Py_GIL_DISABLED")) and sys.version_info[:2] == (3, 13)


def cpython_ended_it(result):
    """Whether CPython's own exit, not provlink, is known to end an exit so, now and then."""
    if result.returncode is None:
        return CPYTHON_HANGS_AT_EXIT
    return result.returncode < 0 and CPYTHON_DIES_AT_EXIT


# What fails here is how CPython ends daemon threads at exit. PyPy does
# not end them so, and takes up to 20 s for one of these exits.
@cpython_only
@pytest.mark.skipif(
    "asan" in os.environ.get("LD_PRELOAD", ""),
    reason="the sanitizers do not follow a thread that pthread_exit unwinds: AddressSanitizer keeps the "
    "frames passed over poisoned, UndefinedBehaviorSanitizer takes the catch of the unwinding for a null reference",
)
@pytest.mark.parametrize(
    "kind, ending", [(kind, "none") for kind in SEQUENCES] + [("getitem", ending) for ending in list(ENDINGS)[1:]]
)
def test_exit_with_daemon_threads_inside_calls(kind, ending):
    if "pthread_kill" in ENDINGS[ending] and not hasattr(signal, "pthread_kill"):
        pytest.skip("this interpreter has no signal.pthread_kill")
    script = exit_script(kind, ending)
    # Five exits at a time, so that ten take the time of two or three.
    for result in run_python_many(script, 5) + run_python_many(script, 5):
        if cpython_ended_it(result):
            result = run_python(script)
        assert result.returncode == 0, result.stderr
        if ending in REPORTED:
            assert result.stderr.splitlines()[-1].startswith(REPORTED[ending]), result.stderr
        else:
            assert result.stderr == ""


# What other code did to the interpreter's end before the import: whatever
# it was, a call releases what it takes, on every thread, until the
# interpreter really ends.
TAMPERING = {
    **{name: ENDINGS[name] for name in ["exit functions run early", "exit functions run early on a daemon thread",
                                         "exit functions cleared"]},
    "sys.is_finalizing replaced, threading's exit hooks missing": """
        import sys, threading
        sys.is_finalizing = lambda: False
        del threading._register_atexit
        import provlink
        """,
    "sys.is_finalizing replaced, threading's exit hooks raising": """
        import sys, threading
        sys.is_finalizing = lambda: True
        def refuse(hook):
            raise RuntimeError("no more hooks")
        threading._register_atexit = refuse
        import provlink
        """,
}


@cpython_only
@pytest.mark.parametrize("tampering", TAMPERING)
def test_calls_release_what_they_take_whatever_was_done_to_the_end(tampering):
    setup = textwrap.dedent(TAMPERING[tampering])
    result = run_python(
        "import sys, time\n"
        + setup
        + textwrap.dedent(
            """
        time.sleep(0.1)
        value = "".join(["<m.c2pa>; rel=c2pa-manifest", " "])  # a str of its own
        def work(times):
            for _ in range(times):
                provlink.extract([value])
                provlink.locate_all(values=(value,))
                provlink.format(value)
        work(100)
        references, blocks = sys.getrefcount(value), sys.getallocatedblocks()
        threads = [threading.Thread(target=work, args=(5000,)) for _ in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        work(10000)
        print(sys.getrefcount(value) - references, sys.getallocatedblocks() - blocks < 1000)
        """
        )
    )
    assert (result.returncode, result.stdout, result.stderr) == (0, "0 True\n", "")


# A call's lock on its list nested inside another's: the call's `values` is
# compared inside list.remove, which holds its own list's lock, so that the
# end of the call's section resumes the outer one and waits for that lock,
# which sorting threads hold for long stretches. On a free-threaded CPython
# 3.13 a thread that comes back once finalisation has begun is ended there.
NESTED_SECTIONS = """
    import threading, time, provlink
    V = ["<a>; rel=c2pa-manifest", "<a>; rel=c2pa-manifest", "<a>; rel=c2pa-manifest"]
    class Calls:
        def __eq__(self, other):
            provlink.locate_all(V)
            return False
    L = [Calls() for _ in range(50)]
    def busy(item):
        return sum(range(20000))
    def remove():
        while True:
            try:
                L.remove(0)
            except ValueError:
                pass
    def sort(items):
        while True:
            items.sort(key=busy)
    for target, args in [(remove, ()), (remove, ()), (sort, (V,)), (sort, (L,))]:
        threading.Thread(target=target, args=args, daemon=True).start()
    time.sleep(0.2)
    """


@cpython_only
@pytest.mark.skipif(
    not sysconfig.get_config_var("Py_GIL_DISABLED"), reason="objects have locks of their own only without the GIL"
)
def test_exit_while_a_call_ends_a_nested_lock_section():
    # Often enough to meet a thread ended there.
    for _ in range(12):
        for result in run_python_many(NESTED_SECTIONS, 5):
            if cpython_ended_it(result):
                result = run_python(NESTED_SECTIONS)
            assert (result.returncode, result.stderr) == (0, ""), result.stderr


# Calls made by the finalising thread during teardown, from a module
# global's __del__, once finalisation has begun.
TEARDOWN_CALLS = """
    import os, sys, provlink
    V = "".join(["<m.c2pa>; rel=c2pa-manifest", " "])  # a str of its own
    class Late:
        def __del__(self):
            before = sys.getrefcount(V)
            for _ in range(1000):
                provlink.extract([V])
                provlink.locate_all((V,))
                provlink.format(V)
                try:
                    provlink.extract([V, "<x>; rel=c2pa-manifest"])
                except ValueError:
                    pass
            os.write(1, str(sys.getrefcount(V) - before).encode())
    late = Late()
    """


# Before CPython 3.12, and on the free-threaded 3.13, the finalising thread
# cannot be told cheaply from the threads being ended, and what calls take
# during teardown is kept.
TEARDOWN_KEEPS = sys.version_info < (3, 12) or (
    bool(sysconfig.get_config_var("Py_GIL_DISABLED")) and sys.version_info[:2] == (3, 13)
)


@cpython_only
@pytest.mark.skipif(TEARDOWN_KEEPS, reason="this CPython's finalising thread cannot be told from those it ends")
def test_calls_during_teardown_release_what_they_take():
    result = run_python(TEARDOWN_CALLS)
    assert (result.returncode, result.stdout, result.stderr) == (0, "0", "")
