#!/usr/bin/env python3
"""Validates loophost payloads against the schemas of packaging/schema/.

validate_payloads.py SCHEMA_DIR FILE: each line of FILE is a JSON object
{"kind": "report"|"alarm"|"health"|"status", "payload": "<the payload's text>"}.
A status payload is bare text, taken as a JSON string; the others must be JSON.
Prints each payload that fails and why; exit 0 when all pass, 1 when one
fails, 2 when the schemas or the file cannot be read.
"""
import json
import pathlib
import sys

try:
    import jsonschema
except ImportError:
    print("validate_payloads: python3-jsonschema is not installed (tools/setup_debian.sh)", file=sys.stderr)
    sys.exit(2)

KINDS = ("report", "alarm", "health", "status")


def main(schema_dir, path):
    validators = {}
    for kind in KINDS:
        schema = json.loads(pathlib.Path(schema_dir, kind + ".schema.json").read_text(encoding="utf-8"))
        validator_class = jsonschema.validators.validator_for(schema)
        validator_class.check_schema(schema)
        validators[kind] = validator_class(schema)
    faults = 0
    count = 0
    for number, line in enumerate(pathlib.Path(path).read_text(encoding="utf-8").splitlines(), 1):
        entry = json.loads(line)
        kind, text = entry["kind"], entry["payload"]
        count += 1
        try:
            payload = text if kind == "status" else json.loads(text)
        except json.JSONDecodeError as error:
            print(f"line {number}: {kind} payload is no JSON ({error}): {text}")
            faults += 1
            continue
        for error in validators[kind].iter_errors(payload):
            where = "/".join(str(part) for part in error.absolute_path) or "(top)"
            print(f"line {number}: {kind} at {where}: {error.message}: {text}")
            faults += 1
    if count == 0:
        print("validate_payloads: no payloads to validate")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    try:
        sys.exit(main(sys.argv[1], sys.argv[2]))
    except (OSError, ValueError, jsonschema.SchemaError) as error:
        print(f"validate_payloads: {error}", file=sys.stderr)
        sys.exit(2)
