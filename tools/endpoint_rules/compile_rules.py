#!/usr/bin/env python3
"""Compiles a readable endpoint-rules description (JSON) into the binary rules blob ("RDPE") that the
runtime's compiled-rules engine loads.

Description format (one JSON object):

  "version":    ruleset version text (the service blobs hold "1.1")
  "parameters": [{"name", "type": "string" | "boolean" | "stringArray", "required": bool,
                  "default": string or bool, "builtIn": string}, ...]
  "conditions": [{"fn": name, "argv": [expr, ...], "assign": name, "id": label}, ...]
  "results":    [{"id": label, "endpoint": {"url": expr, "properties": {...}, "headers": {name: [expr]}}}
                 or {"id": label, "error": expr}, ...]
  then either
  "decision":   a tree: {"if": condition label or index, "then": tree, "else": tree},
                {"result": result label or index (0 is the built-in "No matching rule")} or "terminal"
  or, to write node data by hand (test fixtures of malformed blobs),
  "root": int, "nodes": [[condition, high, low], ...]  (node 0, the terminal, is added in front)

Expressions: a JSON string (a template when it holds "{"), true/false, an integer, a list (array),
{"ref": name}, {"fn": name, "argv": [...]}, {"object": {key: expr}}.

Decision trees are reduced to a diagram: identical sub-trees share one node.

Usage: compile_rules.py description.json -o rules.bin [--c-header rules.h --symbol name]
"""

import argparse
import json
import os
import struct
import sys

MAGIC = 0x45504452
RESULT_BASE = 100000000
FUNCTIONS = [
    "isSet", "not", "getAttr", "substring", "stringEquals", "booleanEquals", "coalesce", "split", "ite",
    "uriEncode", "parseURL", "isValidHostLabel", "zuro.partition", "zuro.parseQrid",
    "zuro.isVirtualHostableStrovaBucket",
]
PARAMETER_TYPES = {"string": 1, "boolean": 2, "stringArray": 3}
MAX_ARGS = 5
MAX_ELEMENTS = 8
MAX_REGISTERS = 128
MAX_EXPRESSIONS = 2048


class RulesError(Exception):
    pass


class StringTable:
    """Strings joined by "$$", each stored once."""

    def __init__(self):
        self.data = bytearray()
        self.offsets = {}

    def ref(self, text):
        raw = text.encode("utf-8")
        if raw not in self.offsets:
            if self.data:
                self.data += b"$$"
            self.offsets[raw] = len(self.data)
            self.data += raw
        offset = self.offsets[raw]
        if offset > 0xFFFF or len(raw) > 0xFFFF:
            raise RulesError("string %r lies beyond the 65535 bytes that references can reach" % text)
        return struct.pack("<HH", offset, len(raw))


class Compiler:
    def __init__(self, description):
        self.d = description
        self.strings = StringTable()
        self.names = set()
        self.expression_count = 0

    def expr(self, node, depth=0):
        self.expression_count += 1
        if isinstance(node, bool):
            return struct.pack("<BB", 2, 1 if node else 0)
        if isinstance(node, int):
            return struct.pack("<Bi", 3, node)
        if isinstance(node, str):
            return b"\x00" if node == "" else b"\x01" + self.strings.ref(node)
        if isinstance(node, list):
            if len(node) > MAX_ELEMENTS:
                raise RulesError("array of %d elements (at most %d)" % (len(node), MAX_ELEMENTS))
            return struct.pack("<BH", 6, len(node)) + b"".join(self.expr(e, depth + 1) for e in node)
        if isinstance(node, dict) and "ref" in node:
            if node["ref"] not in self.names:
                raise RulesError("reference to %r before it is defined" % node["ref"])
            return b"\x04" + self.strings.ref(node["ref"])
        if isinstance(node, dict) and "fn" in node:
            return b"\x05" + self.call(node, depth)
        if isinstance(node, dict) and "object" in node:
            members = node["object"]
            body = b"".join(self.strings.ref(k) + self.expr(v, depth + 1) for k, v in members.items())
            return struct.pack("<BH", 7, len(members)) + body
        raise RulesError("not an expression: %r" % (node,))

    def call(self, node, depth):
        name = node["fn"]
        if name not in FUNCTIONS:
            raise RulesError("unknown function %r" % name)
        argv = node.get("argv", [])
        if len(argv) > MAX_ARGS:
            raise RulesError("%s takes %d arguments (at most %d)" % (name, len(argv), MAX_ARGS))
        return struct.pack("<BH", FUNCTIONS.index(name), len(argv)) + b"".join(self.expr(a, depth + 1) for a in argv)

    def parameters(self):
        out = bytearray(struct.pack("<H", len(self.d["parameters"])))
        for p in self.d["parameters"]:
            kind = PARAMETER_TYPES[p["type"]]
            out += struct.pack("<B", kind) + self.strings.ref(p["name"])
            if "default" in p:
                out += b"\x01"
                if kind == 2:
                    out += struct.pack("<B", 1 if p["default"] else 0)
                else:
                    out += self.strings.ref(p["default"])
            else:
                out += b"\x00"
            out += struct.pack("<B", 1 if p.get("required") else 0)
            if "builtIn" in p:
                out += b"\x01" + self.strings.ref(p["builtIn"])
            else:
                out += b"\x00"
            self.names.add(p["name"])
        return bytes(out)

    def conditions(self):
        out = bytearray(struct.pack("<H", len(self.d["conditions"])))
        for c in self.d["conditions"]:
            self.expression_count += 1
            out += b"\x10" + self.call(c, 0)
            if "assign" in c:
                out += b"\x01" + self.strings.ref(c["assign"])
                self.names.add(c["assign"])
            else:
                out += b"\x00"
        if len(self.names) > MAX_REGISTERS and not self.d.get("allowOversize"):
            raise RulesError("%d variables (at most %d)" % (len(self.names), MAX_REGISTERS))
        return bytes(out)

    def results(self):
        self.expression_count += 1  # the built-in "No matching rule"
        out = bytearray(struct.pack("<H", len(self.d["results"])))
        for r in self.d["results"]:
            if "error" in r:
                out += b"\x21" + self.expr(r["error"])
                continue
            endpoint = r["endpoint"]
            out += b"\x20" + self.expr(endpoint.get("url", ""))
            properties = endpoint.get("properties")
            if properties:
                out += self.strings.ref(json.dumps(properties, separators=(",", ":")))
            else:
                out += struct.pack("<HH", 0, 0)
            headers = endpoint.get("headers", {})
            # A list of [name, [values]] pairs may repeat a name; an object cannot.
            pairs = list(headers.items()) if isinstance(headers, dict) else headers
            out += struct.pack("<H", len(pairs))
            for name, values in pairs:
                out += self.strings.ref(name) + struct.pack("<H", len(values))
                out += b"".join(self.expr(v) for v in values)
        return bytes(out)

    def label_index(self, items, label, what):
        if isinstance(label, int):
            return label
        for i, item in enumerate(items):
            if item.get("id") == label:
                return i
        raise RulesError("no %s labelled %r" % (what, label))

    def decision_nodes(self):
        nodes = [(-1, 1, -1)]
        shared = {}

        def build(tree):
            if tree == "terminal":
                return 1
            if "result" in tree:
                label = tree["result"]
                # Numbers are the engine's result numbers (0 the built-in error); labels name blob results.
                if isinstance(label, int):
                    return RESULT_BASE + label
                return RESULT_BASE + self.label_index(self.d["results"], label, "result") + 1
            condition = self.label_index(self.d["conditions"], tree["if"], "condition")
            triple = (condition, build(tree["then"]), build(tree["else"]))
            if triple[1] == triple[2]:
                return triple[1]
            if triple not in shared:
                shared[triple] = len(nodes)
                nodes.append(triple)
            return shared[triple] + 1

        root = build(self.d["decision"])
        return root, nodes

    def node_section(self, offset):
        if "decision" in self.d:
            root, nodes = self.decision_nodes()
        else:
            root, nodes = self.d["root"], [(-1, 1, -1)] + [tuple(n) for n in self.d["nodes"]]
        data = b"".join(struct.pack("<iii", *n) for n in nodes)
        node_count = self.d.get("nodeCount", len(nodes))
        node_bytes = self.d.get("nodeBytes", len(data))
        # Padding makes the node data start on a 4-byte boundary, so the engine can use it in place.
        header_end = offset + 4 + 4 + 2 + 1
        padding = (-header_end) % 4
        return struct.pack("<iIHB", root, node_count, node_bytes, padding) + b"\x00" * padding + data

    def compile(self):
        body = self.strings.ref(self.d.get("version", "1.1"))
        body += self.parameters()
        body += self.conditions()
        body += self.results()
        if self.expression_count > MAX_EXPRESSIONS and not self.d.get("allowOversize"):
            raise RulesError("%d expressions (at most %d)" % (self.expression_count, MAX_EXPRESSIONS))
        table = bytes(self.strings.data)
        head = struct.pack("<II", MAGIC, len(table)) + table
        return head + body + self.node_section(len(head) + len(body))


def c_header(blob, symbol, source_name):
    # Aligned so that the engine can use the node data in place.
    lines = ["/* Generated by tools/endpoint_rules/compile_rules.py from %s; do not edit. */" % source_name,
             "#pragma once", "", "#include <stdint.h>", "",
             "static const uint8_t %s[%d] __attribute__((aligned(4))) = {" % (symbol, len(blob))]
    for i in range(0, len(blob), 16):
        lines.append("    " + " ".join("0x%02x," % b for b in blob[i:i + 16]))
    lines.append("};")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("description")
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("--c-header")
    parser.add_argument("--symbol")
    args = parser.parse_args()
    try:
        with open(args.description, encoding="utf-8") as f:
            description = json.load(f)
    except (OSError, ValueError) as error:
        sys.exit("compile_rules.py: cannot read the rules %s: %s" % (args.description, getattr(error, "strerror", None) or error))
    try:
        blob = Compiler(description).compile()
    except (RulesError, KeyError) as error:
        sys.exit("%s: %s" % (args.description, error))
    try:
        with open(args.output, "wb") as f:
            f.write(blob)
        if args.c_header:
            with open(args.c_header, "w", encoding="utf-8") as f:
                f.write(c_header(blob, args.symbol, os.path.basename(args.description)))
    except OSError as error:
        sys.exit("compile_rules.py: cannot write %s: %s" % (error.filename, error.strerror))


if __name__ == "__main__":
    main()
