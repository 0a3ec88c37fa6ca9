"""What the table generators share: their command line and writing (or checking) their output.

A generator takes --check and then its positional paths, each with a default; with --check it
writes nothing and fails when the file on disk is not what it would write."""
import pathlib
import sys

root = pathlib.Path(__file__).resolve().parent.parent


def command_line(*defaults):
    """(check, paths): whether --check was given, and one path per default, from the
    positional arguments in order where given."""
    arguments = sys.argv[1:]
    check = "--check" in arguments
    arguments = [a for a in arguments if a != "--check"]
    paths = [pathlib.Path(arguments[i] if len(arguments) > i else default) for i, default in enumerate(defaults)]
    return check, paths


def write_or_check(output, text, check, summary, source):
    """Writes `text` to `output`; with `check`, fails unless `output` holds it already.
    `summary` says what the text holds; `source`, what it is made from."""
    script = f"tools/{pathlib.Path(sys.argv[0]).name}"
    if check:
        current = output.read_text(encoding="utf-8") if output.exists() else ""
        if current != text:
            sys.exit(f"{output} is out of date with {source}: run {script}")
        print(f"{output}: up to date, {summary}")
    else:
        output.write_text(text, encoding="utf-8")
        print(f"{output}: {summary}")
