#!/usr/bin/env python3
"""Runs the marked examples of README.md and compares what they print with what the README shows.

A marked example is a fenced block that an HTML comment `<!-- check -->` stands right above:

    <!-- check -->
    ```console
    $ build/bin/lnp remind 'in 10 minutes' Tea
    ...what the command prints...
    $ build/bin/lnp ids --json
    ...
    ```

Every line that starts with `$ ` is a command, run by bash in a folder whose `build` leads to the
build folder (so the README's `build/bin/lnp` is this build's lnp); a command goes on over the next
lines while its line ends in `\\` or `|`, and over the body of a here-document (`<<'JSON'` up to
`JSON`). The lines up to the next command are what it prints, standard output and standard error
together, as a terminal shows them: each command runs on a pseudo terminal of 100 columns with
standard input from /dev/null, so lnp prints tables (pipe it, or give --json, for JSON).

The commands of one block share one fresh home (HOME, XDG_DATA_HOME, XDG_CONFIG_HOME,
XDG_STATE_HOME, XDG_CACHE_HOME in a temporary folder; XDG_RUNTIME_DIR, the session bus, DISPLAY,
LNP_TOAST_STORE and LNP_APP_ID unset), so the user's store of each block starts empty; blocks do
not see each other. TZ is Europe/Berlin and LC_ALL C.UTF-8.

Times: lnp reads the system clock (only `preview --now` stands it elsewhere), so a block marked
`<!-- check: times -->` is compared with every date and time masked, in what the README shows and
in what the command printed alike: a date, with the time after it and its offset if any, and the
weekday before it if any, becomes `<time>` (`Mon 2026-12-14 18:33`, `tue 2026-12-15 08:13:15`,
`2026-12-14T18:33:00.5+01:00`, `Mon 2024-03-18 09:00:00 +01:00`, `2026-12-14`). Counts that depend
on the day (a year of weekdays) are not masked, so such a block shows none.

usage: run_examples.py README BUILD_DIR
Exits 0 when every marked block printed what it shows, 1 otherwise (each difference printed), and
2 when the README has no marked block.
"""

import difflib
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile

MARK = re.compile(r"^<!--\s*check(?::\s*(?P<options>[\w ,-]*))?\s*-->\s*$")
FENCE = re.compile(r"^(```+|~~~+)")
HEREDOC = re.compile(r"<<-?\s*(['\"]?)(?P<word>\w+)\1")
TIMES = re.compile(
    r"\b(?:(?i:mon|tue|wed|thu|fri|sat|sun) )?\d{4}-\d\d-\d\d"
    r"(?:[T ]\d\d:\d\d(?::\d\d(?:\.\d+)?)?(?:Z| ?[+-]\d\d:\d\d)?)?\b"
)
COLUMNS, ROWS = 100, 50


class Block:
    def __init__(self, line, options):
        self.line = line  # the README's line number of the opening fence
        self.options = options
        self.steps = []  # (command text, expected lines)


def parse(readme):
    """The marked blocks of the README, each with its commands and what each prints."""
    lines = readme.splitlines()
    blocks = []
    i = 0
    while i < len(lines):
        mark = MARK.match(lines[i])
        if not mark or i + 1 >= len(lines) or not FENCE.match(lines[i + 1]):
            i += 1
            continue
        fence = FENCE.match(lines[i + 1]).group(1)
        block = Block(i + 2, set((mark.group("options") or "").replace(",", " ").split()))
        i += 2
        body = []
        while i < len(lines) and not lines[i].startswith(fence):
            body.append(lines[i])
            i += 1
        i += 1
        j = 0
        while j < len(body):
            if not body[j].startswith("$ "):
                raise SystemExit(f"README.md:{block.line + j}: a checked block starts with a `$ ` command")
            command = [body[j][2:]]
            heredoc = HEREDOC.search(body[j])
            j += 1
            while j < len(body) and (command[-1].rstrip().endswith(("\\", "|")) or heredoc):
                command.append(body[j])
                if heredoc and body[j].strip() == heredoc.group("word"):
                    heredoc = None
                j += 1
            expected = []
            while j < len(body) and not body[j].startswith("$ "):
                expected.append(body[j])
                j += 1
            block.steps.append(("\n".join(command), expected))
        blocks.append(block)
    return blocks


def run_on_terminal(command, cwd, env):
    """What command printed on a pseudo terminal, and its exit status."""
    primary, secondary = pty.openpty()
    try:
        import fcntl
        import struct
        import termios

        fcntl.ioctl(secondary, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        with open(os.devnull, "rb") as nothing:
            process = subprocess.Popen(
                ["bash", "-c", command], cwd=cwd, env=env, stdin=nothing, stdout=secondary, stderr=secondary,
                start_new_session=True,
            )
        os.close(secondary)
        secondary = -1
        output = b""
        while True:
            ready, _, _ = select.select([primary], [], [], 60)
            if not ready:
                process.kill()
                output += b"\n<the runner stopped it after 60 s of silence>"
                break
            try:
                chunk = os.read(primary, 65536)
            except OSError:  # EIO: every writer closed the terminal
                break
            if not chunk:
                break
            output += chunk
        status = process.wait()
    finally:
        os.close(primary)
        if secondary >= 0:
            os.close(secondary)
    return output.decode("utf-8", "replace").replace("\r\n", "\n"), status


def environment(home):
    env = {
        key: value
        for key, value in os.environ.items()
        if key
        not in {"LNP_TOAST_STORE", "LNP_TOAST_STORE_MODE", "LNP_APP_ID", "LNP_COMPONENT", "XDG_RUNTIME_DIR",
                "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "TZDIR"}
        and not key.startswith(("LC_", "XDG_"))
    }
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_STATE_HOME=os.path.join(home, ".local/state"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), TZ="Europe/Berlin", LC_ALL="C.UTF-8", LANG="C.UTF-8",
               TERM="dumb")
    return env


def shown(lines, options):
    text = "\n".join(line.rstrip() for line in lines).rstrip("\n")
    return TIMES.sub("<time>", text) if "times" in options else text


def main():
    if len(sys.argv) != 3:
        print("usage: run_examples.py README BUILD_DIR", file=sys.stderr)
        return 2
    readme_path, build = sys.argv[1], os.path.abspath(sys.argv[2])
    with open(readme_path, encoding="utf-8") as readme:
        blocks = parse(readme.read())
    if not blocks:
        print(f"{readme_path}: no block marked <!-- check -->", file=sys.stderr)
        return 2
    failures = 0
    commands = 0
    for block in blocks:
        folder = tempfile.mkdtemp(prefix="lnp-readme-")
        try:
            home = os.path.join(folder, "home")
            os.makedirs(home)
            os.symlink(build, os.path.join(folder, "build"))
            env = environment(home)
            for command, expected in block.steps:
                commands += 1
                printed, status = run_on_terminal(command, folder, env)
                want = shown(expected, block.options)
                got = shown(printed.splitlines(), block.options)
                if want != got:
                    failures += 1
                    print(f"README.md:{block.line}: $ {command}\n  exit status {status}; it printed, against the README:")
                    for line in difflib.unified_diff(want.splitlines(), got.splitlines(), "README", "printed",
                                                     lineterm=""):
                        print("  " + line)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    print(f"README examples: {len(blocks)} blocks, {commands} commands")
    print(f"{commands - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
