#!/usr/bin/env python3
"""Generates the model and client code of the SDK's service clients from one data file per service.

Each file under tools/model_gen/services/ describes one service: its enumerations, the shapes of its
replies and requests, the result of each operation, and the protocol it speaks. The generator writes, under
the service's "output" folder, a few large translation units (enumerations, shapes, results, requests,
client) whose text is checked in. The protocol-independent parts (enumerations, shape classes, results) are
made here and in cpp_model.py; everything that depends on the wire form comes from the protocol's module
under protocols/ (one module per protocol form).

Usage: model_gen.py [--check] [--out-dir DIR] [service ...]
  --check     compare with the checked-in files instead of writing; exit status 1 when any differs
  --out-dir   write below DIR instead of the source tree (the checked-in layout is kept)
"""

import argparse
import importlib
import json
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
SERVICES = HERE / "services"
PROTOCOLS = {"json1.1": "protocols.json11", "query": "protocols.query_xml", "rest-xml": "protocols.rest_xml",
             "rest-json": "protocols.rest_json"}

sys.path.insert(0, str(HERE))

import cpp_model  # noqa: E402  (needs the path above)
import model_printer  # noqa: E402
from model import Service  # noqa: E402


def generate(service):
    protocol = service.protocol
    if protocol not in PROTOCOLS:
        raise SystemExit("%s: protocol %r has no generator module" % (service.source, protocol))
    module = importlib.import_module(PROTOCOLS[protocol])
    # A protocol whose replies are not JSON reads and writes its shapes itself.
    files = module.emit_model(service) if hasattr(module, "emit_model") else cpp_model.emit(service)
    files.update(module.emit(service))
    files.update(model_printer.emit(service))
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--out-dir", type=pathlib.Path)
    parser.add_argument("services", nargs="*")
    args = parser.parse_args()

    paths = [SERVICES / (name + ".json") for name in args.services] or sorted(SERVICES.glob("*.json"))
    unknown = [path.stem for path in paths if not path.is_file()]
    if unknown:
        known = ", ".join(sorted(path.stem for path in SERVICES.glob("*.json")))
        parser.error("no service %s (the services are: %s)" % (", ".join(unknown), known))
    stale = []
    for path in paths:
        service = Service(path.name, json.loads(path.read_text(encoding="utf-8")))
        for relative, text in sorted(generate(service).items()):
            target = (args.out_dir or ROOT) / relative
            if args.check:
                if not target.exists() or target.read_text(encoding="utf-8") != text:
                    stale.append(relative)
                continue
            try:
                target.parent.mkdir(parents=True, exist_ok=True)
                if not target.exists() or target.read_text(encoding="utf-8") != text:
                    target.write_text(text, encoding="utf-8")
            except OSError as error:
                raise SystemExit("model_gen.py: cannot write %s: %s" % (target, error.strerror or error)) from None
    if stale:
        for relative in stale:
            print("stale: %s (run tools/model_gen/model_gen.py)" % relative, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
