#!/usr/bin/env python3
"""Writes docs/connection-keys.md, the reference of the driver's connection keys.

What the driver's own code says about a key is read from its sources, so that the reference follows the
code: the defaults and the set-up dialogs' fields (connection_keys.cpp), the keys read from a data source
(dsn_reader.cpp), the driver-wide values (the calls that read them), the authentication types and the keys
each one requires (authentication_type.cpp, connection_parameter_validation.cpp) and the result transports
(engine_profile.cpp). What the code cannot say (what a key means, the values it takes) is kept beside this
program in connection_keys_doc.json, one entry per key.

    connection_keys_doc.py            write the reference
    connection_keys_doc.py --check    exit 1 when the reference is stale, or when a key of the code has no
                                      entry in the data file (or an entry names a key the code lacks), or
                                      when the driver's code reads a setting by a name no entry holds

A setting read by a literal name (GetAsString("Workgroup"), IsUnset, Set and the rest, outside the tests) is
held to the key table: a misspelt name would otherwise read as empty without a word.
"""

import argparse
import json
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
DRIVER = ROOT / "src" / "lib"
DATA = Path(__file__).with_suffix(".json")
OUTPUT = ROOT / "docs" / "connection-keys.md"


def driver_source(name: str) -> str:
    """The text of a driver source file, found by name wherever it sits under src/lib."""
    found = sorted(DRIVER.rglob(name))
    if len(found) != 1:
        raise SystemExit(f"connection_keys_doc: expected one {name} under src/lib, found {len(found)}")
    return found[0].read_text()


def string_array(text: str, name: str) -> list:
    """The string literals of the array or initializer whose declaration names `name`."""
    match = re.search(re.escape(name) + r"[^{]*\{(.*?)\};", text, re.S)
    if not match:
        raise SystemExit(f"connection_keys_doc: no table {name} found")
    return re.findall(r'"([^"]*)"', match.group(1))


def defaults() -> dict:
    table = re.search(r"kDefaultSettings\{\{(.*?)\}\};", driver_source("connection_keys.cpp"), re.S).group(1)
    return dict(re.findall(r'\{"([^"]+)",\s*"([^"]*)"\}', table))


def dialog_keys() -> set:
    return set(string_array(driver_source("connection_keys.cpp"), "DsnDialogFieldKeys()"))


def dsn_keys() -> list:
    return string_array(driver_source("dsn_reader.cpp"), "DsnKeys()")


def driver_wide_keys() -> set:
    keys = set()
    for path in DRIVER.rglob("*.cpp"):
        if path.name.endswith("_test.cpp"):
            continue
        text = path.read_text()
        keys.update(re.findall(r'(?:GetDriverWideSetting|IsDriverWideFlagOn|ReadDriverWideSettingFromReg)\("(\w+)"',
                               text))
    keys.update(string_array(driver_source("driver_logging_settings.cpp"), "kLoggingValues"))
    return keys


def authentication_types() -> tuple:
    """(names in the code's order, {key: [type names that require it]}, keys every type requires)."""
    rows = re.findall(r'\{"([^"]+)",\s*AuthenticationType::(\w+)\}', driver_source("authentication_type.cpp"))
    canonical = {}
    aliases = {}
    for name, enumerator in rows:
        if enumerator in canonical:
            aliases.setdefault(canonical[enumerator], []).append(name)
        else:
            canonical[enumerator] = name
    names = [f"`{name}`" + "".join(f" (or `{alias}`)" for alias in aliases.get(name, []))
             for name in canonical.values()]
    validation = driver_source("connection_parameter_validation.cpp")
    lists = {name: re.findall(r'"([^"]+)"', body)
             for name, body in re.findall(r"constexpr KeyList (\w+) = \{(.*?)\};", validation, re.S)}
    required = {}
    for function in ("RequiredKeysOf", "ProviderKeysOf"):
        body = re.search(r"KeyList " + function + r"\(AuthenticationType type\) \{(.*?)\n\}", validation, re.S)
        for enumerator, list_name in re.findall(r"case AuthenticationType::(\w+): return (\w+);", body.group(1)):
            for key in lists[list_name]:
                types = required.setdefault(key, [])
                if canonical[enumerator] not in types:
                    types.append(canonical[enumerator])
    return names, required, lists["kBasicKeys"]


# The settings calls that take the key first; a literal there names a key. Blanks and line breaks may come
# between the parenthesis and the literal.
LITERAL_KEY_CALL = re.compile(
    r"\b(?:GetAsString|GetAsStringNoLock|GetAsInteger|GetAsBool|IsUnset|IsUnsetNoLock|Set)\(\s*\"([^\"\\]*)\"")


def literal_key_reads(sources: dict) -> list:
    """(key, "file:line") for every settings call with a literal key in the given {file name: text}."""
    reads = []
    for name, text in sources.items():
        for match in LITERAL_KEY_CALL.finditer(text):
            line = text.count("\n", 0, match.start(1)) + 1
            reads.append((match.group(1), f"{name}:{line}"))
    return reads


def driver_code() -> dict:
    """The driver's own sources, tests and test helpers aside (they may use keys no driver reads)."""
    return {str(path.relative_to(ROOT)): path.read_text()
            for path in sorted([*DRIVER.rglob("*.cpp"), *DRIVER.rglob("*.h")])
            if not path.name.endswith("_test.cpp") and "testing" not in path.relative_to(DRIVER).parts}


def result_fetchers() -> list:
    names = re.findall(r'\{"(\w+)", k\w+, k\w+, k\w+', driver_source("engine_profile.cpp"))
    return list(dict.fromkeys(names))


def cell(text: str) -> str:
    return text.replace("|", "\\|").replace("\n", " ")


def render(data: dict) -> tuple:
    """The reference's text, and the problems that make it unfit (keys without entries and the like)."""
    problems = []
    default_values = defaults()
    in_dsn = dsn_keys()
    in_dialog = dialog_keys()
    driver_wide = driver_wide_keys()
    type_names, required_by, basic = authentication_types()
    code_keys = list(dict.fromkeys([*default_values, *in_dsn, *sorted(in_dialog), *sorted(driver_wide)]))
    entries = data["keys"]
    for key in code_keys:
        if key not in entries:
            problems.append(f"{key}: the driver knows this key, {DATA.name} has no entry for it")
    for key, entry in entries.items():
        if key not in code_keys and not entry.get("connection_string_only"):
            problems.append(f"{key}: {DATA.name} has an entry, the driver's tables do not know the key")
        if not entry.get("meaning"):
            problems.append(f"{key}: no meaning in {DATA.name}")
        if entry.get("group") not in data["groups"]:
            problems.append(f"{key}: group {entry.get('group')!r} is not one of {DATA.name}'s groups")

    # Settings keys compare without regard to case, so a read in another letter case still finds its key.
    held = {key.lower() for key in entries}
    for key, place in literal_key_reads(driver_code()):
        if key.lower() not in held:
            problems.append(f"{key}: read by name at {place}, the key table does not hold it")

    substitutions = {
        "{authentication_types}": ", ".join(type_names),
        "{result_fetchers}": ", ".join(f"`{name}`" for name in result_fetchers()),
    }

    def expand(text: str) -> str:
        for placeholder, value in substitutions.items():
            text = text.replace(placeholder, value)
        return text

    lines = [
        "# Connection keys",
        "",
        "<!-- Generated by tools/connection_keys_doc.py from the driver's key tables and",
        "     tools/connection_keys_doc.json; do not edit. -->",
        "",
    ]
    lines += [expand(line) for line in data["introduction"]]
    for group, title in data["groups"].items():
        keys = [key for key, entry in entries.items() if entry.get("group") == group]
        if not keys:
            continue
        lines += ["", f"## {title}", "",
                  "| Key | Meaning | Default | Accepted values | Read from | Authentication types |",
                  "|---|---|---|---|---|---|"]
        for key in keys:
            entry = entries[key]
            default = entry.get("default")
            if default is None:
                default = f"`{default_values[key]}`" if default_values.get(key) else "none"
            sources = []
            if entry.get("connection_string_only"):
                sources.append("connection string only")
            else:
                sources.append(entry.get("connection_string", "connection string"))
                if key in in_dsn:
                    sources.append("DSN")
                if key in driver_wide:
                    sources.append("driver-wide section")
                if key in in_dialog:
                    sources.append("set-up dialog")
            if key in basic:
                types = "all (required)"
            elif key in required_by:
                types = ", ".join(required_by[key]) + " (required)"
                if entry.get("authentication"):
                    types += "; " + entry["authentication"]
            else:
                types = entry.get("authentication", "all")
            lines.append("| " + " | ".join(cell(part) for part in (
                f"`{key}`", expand(entry["meaning"]), default, expand(entry.get("values", "text")),
                ", ".join(sources), types)) + " |")
    lines += [""] + [expand(line) for line in data.get("closing", [])]
    return "\n".join(lines).rstrip("\n") + "\n", problems


def main(argv: list) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="write nothing; exit 1 when the reference is stale")
    check = parser.parse_args(argv).check
    data = json.loads(DATA.read_text())
    text, problems = render(data)
    for problem in problems:
        print(f"connection_keys_doc: {problem}", file=sys.stderr)
    if check:
        current = OUTPUT.read_text() if OUTPUT.exists() else ""
        if current != text:
            print(f"connection_keys_doc: {OUTPUT.relative_to(ROOT)} is stale: run tools/connection_keys_doc.py",
                  file=sys.stderr)
            return 1
        return 1 if problems else 0
    OUTPUT.parent.mkdir(exist_ok=True)
    OUTPUT.write_text(text)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
