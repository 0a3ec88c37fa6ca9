"""The links between the documents, the README, the guides in docs/ and the manual page, and the
anchors they lead to, so that package_test.py can follow each one in the source tree and in
each package.

A Markdown link's anchor names a heading of a Markdown document as GitHub and most Markdown
viewers make anchors of headings (#sqlite-inside), or a section or subsection of the manual
page as mandoc's HTML output names it, its title with spaces as underscores
(#WHAT_DOES_NOT_LOAD, #Column_types). The manual page comes as its mdoc source (in the tree,
and compressed in the .deb) or rendered as plain text (MANUAL.txt in the zip); its own
references to its sections (.Sx) are anchors too.

Beside them, what it takes to read the commands of a section of the manual page, rendered."""

import re
import subprocess

MARKDOWN = "markdown"
MANUAL_SOURCE = "manual page"
MANUAL_TEXT = "manual page as text"

# What ends an mdoc macro's arguments: a delimiter standing alone.
_CLOSING = {".", ",", ";", ":", ")", "]", "?", "!"}


def relative_links(markdown):
    """The targets of a Markdown text's links that are not addresses, outside code blocks."""
    markdown = re.sub(r"^```.*?^```", "", markdown, flags=re.M | re.S)
    return [target for target in re.findall(r"\]\(([^)\s]+)\)", markdown) if not re.match(r"^[a-z]+:", target)]


def markdown_anchors(markdown):
    """The anchors that GitHub and most Markdown viewers make of a Markdown text's headings."""
    headings = re.findall(r"^#+ (.+)$", re.sub(r"^```.*?^```", "", markdown, flags=re.M | re.S), re.M)
    return {re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-") for heading in headings}


def _mdoc_anchor(title):
    return "_".join(title.split())


def manual_sections(source):
    """The titles of an mdoc page's sections and subsections (.Sh, .Ss), in order."""
    return [match.group(1).strip() for match in re.finditer(r"^\.S[hs] (.+)$", source, re.M)]


def manual_references(source):
    """The section titles that an mdoc page refers to with Sx, each time it does."""
    references = []
    for line in source.splitlines():
        if not line.startswith(".") or line.startswith('.\\"'):
            continue
        words = line[1:].split()
        for index, word in enumerate(words):
            if word == "Sx":
                title = []
                for following in words[index + 1:]:
                    if following in _CLOSING:
                        break
                    title.append(following)
                references.append(" ".join(title))
    return references


def rendered_manual_sections(text):
    """The section and subsection titles of a manual page rendered as plain text: the lines at
    the left margin in capitals, and those indented by three spaces."""
    return [line.strip() for line in text.splitlines() if re.match(r"^(?:[A-Z][A-Z ]*[A-Z]| {3}\S.*\S)$", line)]


def anchors(kind, text):
    """The anchors a document of `kind` (MARKDOWN, MANUAL_SOURCE, MANUAL_TEXT) offers."""
    if kind == MARKDOWN:
        return markdown_anchors(text)
    if kind == MANUAL_SOURCE:
        return {_mdoc_anchor(title) for title in manual_sections(text)}
    if kind == MANUAL_TEXT:
        return {_mdoc_anchor(title) for title in rendered_manual_sections(text)}
    raise ValueError(f"no anchors for a document of kind {kind!r}")


def manual_reference_anchors(source):
    """The anchors of the sections an mdoc page refers to with Sx."""
    return [_mdoc_anchor(title) for title in manual_references(source)]


def render_manual_plain(path):
    """The manual page as mandoc renders it in ASCII, 1,000 columns wide (mandoc breaks lines
    only at spaces and does not hyphenate), without overstrike."""
    rendered = subprocess.run(["mandoc", "-Tascii", "-Owidth=1000", path], check=True, capture_output=True,
                              text=True).stdout
    return re.sub(r".\x08", "", rendered)


def manual_section(rendered, name):
    """One section of a rendered manual page, up to the next section heading."""
    match = re.search(rf"^{re.escape(name)}\n(.*?)(?=^\S|\Z)", rendered, re.M | re.S)
    if not match:
        raise ValueError(f"the manual page has no {name} section")
    return match.group(1)


def manual_commands(section):
    """The commands of a rendered section's literal displays: their indented lines, a line that
    ends in a backslash, a pipe or && joined to the next as the shell joins them."""
    lines = [line.strip() for line in section.splitlines() if re.match(r"^ {9,}\S", line)]
    commands = []
    for line in lines:
        if commands and commands[-1].endswith(("\\", "|", "&&")):
            previous = commands.pop()
            commands.append(previous[:-1] + line if previous.endswith("\\") else previous + " " + line)
        else:
            commands.append(line)
    return commands
