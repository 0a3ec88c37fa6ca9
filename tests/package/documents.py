"""What the README and the manual page both say, taken out of each so that package_test.py can
compare them: the README is the short guide, the manual page the complete reference, and
whatever the guide says must be what the reference says.

The manual page is rendered with mandoc as plain ASCII, 1,000 columns wide; mandoc breaks lines
only at spaces and does not hyphenate, so a paragraph with its runs of white space collapsed
holds what its source says, word for word."""

import re
import subprocess

# The README's sections for a builder or a developer, which the manual page, written for the
# installed program, does not cover.
README_BUILD_SECTIONS = ("Install", "Set-up on a fresh machine", "Speed", "More")


def render_manual_plain(path):
    """The manual page as mandoc renders it in ASCII, without overstrike."""
    rendered = subprocess.run(["mandoc", "-Tascii", "-Owidth=1000", path], check=True, capture_output=True,
                              text=True).stdout
    return re.sub(r".\x08", "", rendered)


def collapse(text):
    return " ".join(text.split())


def manual_section(rendered, name):
    """One section of a rendered manual page, up to the next section heading."""
    match = re.search(rf"^{re.escape(name)}\n(.*?)(?=^\S|\Z)", rendered, re.M | re.S)
    if not match:
        raise ValueError(f"the manual page has no {name} section")
    return match.group(1)


def manual_bullets(section):
    """The items of the first bullet list of a rendered section, each collapsed to one line."""
    items = re.split(r"^ +o {3}", section, flags=re.M)[1:]
    return [collapse(item) for item in items]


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


def strip_fences(text):
    return re.sub(r"^```.*?^```\n?", "", text, flags=re.M | re.S)


def readme_sections(readme):
    """The README as {heading: text}, for headings of level 2 and 3; the text before the first
    heading of level 2 under the key "" (the first screen, after the title)."""
    parts = re.split(r"^(#{2,3}) (.+)\n", readme, flags=re.M)
    sections = {"": parts[0].split("\n", 1)[1]}
    for index in range(1, len(parts), 3):
        sections[parts[index + 1].strip()] = parts[index + 2]
    return sections


def readme_guide_text(readme):
    """The README without its sections for builders and developers, its blocks of code left out."""
    sections = readme_sections(readme)
    return "\n".join(strip_fences(text) for heading, text in sections.items() if heading not in README_BUILD_SECTIONS)


def code_spans(markdown):
    """The inline code spans of Markdown text (blocks of code already left out), collapsed."""
    return [collapse(span) for span in re.findall(r"(?<!`)(`+)(?!`)(.+?)(?<!`)\1(?!`)", markdown, re.S)
            for span in [span[1]] if span.strip()]


def readme_bullets(section):
    """The items of the first bullet list of a README section, each collapsed to one line."""
    items = re.findall(r"^- (.*?)(?=^- |^\S|\Z)", section, re.M | re.S)
    return [collapse(item) for item in items]


def readme_commands(readme):
    """The load commands of the README: the lines of the first screen's blocks that run the
    client, and the code spans of "Loading the script" that do, in that order."""
    sections = readme_sections(readme)
    blocks = re.findall(r"^```sh\n(.*?)^```", sections[""], re.M | re.S)
    commands = [line.strip() for block in blocks for line in block.splitlines() if line.startswith("mariadb")]
    commands += [span for span in code_spans(strip_fences(sections["Loading the script"]))
                 if span.startswith(("mariadb ", "(echo "))]
    return commands


def error_codes(text):
    """The server's error numbers and the system's errno values that a text names."""
    return sorted(set(re.findall(r"\bERROR \d+\b|\berrno: \d+\b", text)))


def numbers(text):
    """The numbers that a text names, as written but without thousands separators."""
    return {number.replace(",", "") for number in re.findall(r"(?<![\w.])\d+(?:[.,]\d+)*(?!\w|[.,]\d)", text)}


def signals(text):
    return sorted(set(re.findall(r"\bSIG[A-Z]+\b", text)))
