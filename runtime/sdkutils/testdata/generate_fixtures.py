#!/usr/bin/env python3
"""Writes the generated rules descriptions (register and expression limits, deep nesting, a large ruleset for
the benchmark) and compiles every description of this folder with tools/endpoint_rules/compile_rules.py."""

import argparse
import glob
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
COMPILER = os.path.join(ROOT, "tools", "endpoint_rules", "compile_rules.py")


def write(name, description):
    with open(os.path.join(HERE, name), "w", encoding="utf-8") as f:
        json.dump(description, f, indent=1)
        f.write("\n")


def registers(count):
    # One parameter, then count - 1 distinct assigned names, all assigned on the way to the endpoint.
    conditions = [{"fn": "coalesce", "argv": [{"ref": "P"}], "assign": "V%d" % i} for i in range(count - 1)]
    tree = {"result": 1}
    for i in reversed(range(count - 1)):
        tree = {"if": i, "then": tree, "else": {"result": 0}}
    return {
        "version": "1.1",
        "allowOversize": True,
        "parameters": [{"name": "P", "type": "string"}],
        "conditions": conditions,
        "results": [{"endpoint": {"url": "https://{V%d}" % (count - 2)}}],
        "decision": tree,
    }


def expressions(count):
    # Each condition takes three expressions; with the built-in "No matching rule" and the URL, count in all.
    conditions = [{"fn": "stringEquals", "argv": [{"ref": "P"}, "x"]} for _ in range((count - 2) // 3)]
    conditions += [{"fn": "isSet", "argv": [{"ref": "P"}]} for _ in range((count - 2) % 3 // 2)]
    if (count - 2) % 3 == 1:
        conditions.append({"fn": "coalesce", "argv": []})
    return {
        "version": "1.1",
        "allowOversize": True,
        "parameters": [{"name": "P", "type": "string"}],
        "conditions": conditions,
        "results": [{"endpoint": {"url": "https://x"}}],
        "decision": {"if": 0, "then": {"result": 1}, "else": {"result": 0}},
    }


def nested(depth):
    expr = {"ref": "P"}
    for _ in range(depth):
        expr = {"fn": "coalesce", "argv": [expr]}
    return {
        "version": "1.1",
        "parameters": [{"name": "P", "type": "string"}],
        "conditions": [{"fn": "isSet", "argv": [expr]}],
        "results": [{"endpoint": {"url": {"ref": "P"}}}],
        "decision": {"if": 0, "then": {"result": 1}, "else": {"result": 0}},
    }


def large():
    """A regional ruleset in front of which 150 regions have endpoints of their own: the size of the largest
    service blobs, and a long walk for the regions at the end of the chain."""
    with open(os.path.join(HERE, "regional_rules.json"), encoding="utf-8") as f:
        description = json.load(f)
    regions = ["xr-%s-%d" % (area, n) for area in ("north", "south", "east", "west", "central") for n in range(1, 31)]
    for region in regions:
        description["conditions"].append(
            {"id": "is-" + region, "fn": "stringEquals", "argv": [{"ref": "Region"}, region]})
        description["results"].append(
            {"id": "at-" + region,
             "endpoint": {"url": "https://svc.%s.dedicated.{PartitionResult#dnsSuffix}" % region,
                          "properties": {"authSchemes": [{"name": "sigv4", "signingRegion": "{Region}"}]},
                          "headers": {"x-zuro-region": ["{Region}"]}}})
    tree = description["decision"]["else"]["then"]["then"]
    for region in reversed(regions):
        tree = {"if": "is-" + region, "then": {"result": "at-" + region}, "else": tree}
    description["decision"]["else"]["then"]["then"] = tree
    return description


def main():
    write("registers_128.json", registers(128))
    write("registers_129.json", registers(129))
    write("expressions_2048.json", expressions(2048))
    write("expressions_2049.json", expressions(2049))
    write("nested_32.json", nested(31))
    write("nested_33.json", nested(32))
    write("large_rules.json", large())
    for description in sorted(glob.glob(os.path.join(HERE, "*.json"))):
        subprocess.run([sys.executable, COMPILER, description, "-o", description[:-5] + ".bin"], check=True)
    subprocess.run([sys.executable, COMPILER, os.path.join(HERE, "large_rules.json"), "-o",
                    os.path.join(HERE, "large_rules.bin"), "--c-header",
                    os.path.join(ROOT, "bench", "endpoint_bench_rules.h"), "--symbol", "kLargeRulesBlob"],
                   check=True)


if __name__ == "__main__":
    argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter).parse_args()
    main()
