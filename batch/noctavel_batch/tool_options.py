"""The noctavel options on a noctavel-batch command line.

Which of the tool's options take a value is read from the tool's own
`noctavel --list-options` (JSON: every option's names and whether it takes a
value), so the batch tool passes through whatever options the installed
binary has without a list of its own. Options the batch tool sets itself per
range are refused.
"""

import json

# Set by the batch tool for every range, or meaningless for a range.
CONTROLLED = {
    "--frames": "the batch tool sets each range's frames (use --chunk-frames for their size)",
    "--cpu-level": None,  # handled by the batch tool's own --cpu-level
    "--fingerprint": "the batch tool compares the workers' fingerprints itself",
    "--demo": "--demo is not a clip to run",
    "--quiet": "the batch tool reads each range's summary",
    "-q": "the batch tool reads each range's summary",
    "--help": None,
    "-h": None,
}


class OptionError(Exception):
    pass


def parse_list(text):
    """{option name: takes a value} for every option of a --list-options
    document. An optional value ("--demo [DIR]") is not taken from the next
    token."""
    arity = {}
    for option in json.loads(text)["options"]:
        for name in option["names"]:
            arity[name] = option["value"] == "required"
    return arity


def split(tokens, arity):
    """Splits the tokens that are not the batch tool's own into noctavel
    options (in order, with their values) and the positional arguments."""
    options, positionals = [], []
    i = 0
    while i < len(tokens):
        token = tokens[i]
        if token == "--":
            positionals += tokens[i + 1:]
            break
        if not token.startswith("-") or token == "-":
            positionals.append(token)
            i += 1
            continue
        name, equals, _ = token.partition("=")
        if name not in arity:
            raise OptionError(f"unknown option {name} (neither noctavel-batch's nor noctavel's)")
        if name in CONTROLLED and CONTROLLED[name]:
            raise OptionError(f"{name}: {CONTROLLED[name]}")
        options.append(token)
        if arity[name] and not equals:
            if i + 1 >= len(tokens):
                raise OptionError(f"{name} needs a value")
            options.append(tokens[i + 1])
            i += 1
        i += 1
    return options, positionals


def value_of(options, name):
    """The last value given to `name` in a split option list, or None."""
    value = None
    for i, token in enumerate(options):
        if token == name and i + 1 < len(options):
            value = options[i + 1]
        elif token.startswith(name + "="):
            value = token[len(name) + 1:]
    return value
