#!/usr/bin/env python3
"""Fails when a catalogue is not complete for its sources (the English ones
hold only the plural forms of the source texts).

Each argument PROJECT=TS names the lupdate project a target's build writes and
its .ts file. lupdate runs on a copy of the .ts (the file itself is never
touched), then every message of the copy must be finished: a text the sources
use but the catalogue lacks comes out unfinished, one the sources no longer use
comes out vanished or obsolete.
"""

import argparse
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path


def faults_in(ts_file, label):
    faults = []
    root = ElementTree.parse(ts_file).getroot()
    for context in root.iter("context"):
        name = context.findtext("name", default="")
        for message in context.iter("message"):
            source = message.findtext("source", default="")
            translation = message.find("translation")
            kind = translation.get("type", "") if translation is not None else "missing"
            forms = [] if translation is None else (
                [form.text or "" for form in translation.findall("numerusform")]
                if message.get("numerus") == "yes" else [translation.text or ""])
            if kind:
                faults.append(f"{label}: {name}: {kind}: {source!r}")
            elif not forms or any(not form.strip() for form in forms):
                faults.append(f"{label}: {name}: empty translation: {source!r}")
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--project-script", required=True)
    parser.add_argument("--options", default="")
    parser.add_argument("checks", nargs="+", metavar="PROJECT=TS")
    args = parser.parse_args()
    options = [option for option in args.options.split(";") if option]

    faults = []
    with tempfile.TemporaryDirectory() as scratch:
        for index, check in enumerate(args.checks):
            project, ts = check.split("=", 1)
            ts = Path(ts)
            faults += faults_in(ts, ts.name)
            copy = Path(scratch) / f"{index}" / ts.name
            copy.parent.mkdir()
            shutil.copyfile(ts, copy)
            json_file = copy.parent / "project.json"
            subprocess.run([args.cmake, f"-DIN_FILE={project}", f"-DOUT_FILE={json_file}",
                            "-P", args.project_script], check=True)
            # The source language's catalogue holds only the plural forms.
            plurals_only = ["-pluralonly"] if ts.name.endswith("_en.ts") else []
            result = subprocess.run([args.lupdate, "-project", str(json_file), "-ts", str(copy), *options,
                                     *plurals_only],
                                    capture_output=True, text=True)
            if result.returncode != 0:
                faults.append(f"{ts.name}: lupdate failed:\n{result.stdout}{result.stderr}")
                continue
            faults += [f"{fault} (sources)" for fault in faults_in(copy, ts.name)]

    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} translation fault(s); run the update_translations target and translate them")
        return 1
    print(f"{len(args.checks)} catalogue(s) complete")
    return 0


if __name__ == "__main__":
    sys.exit(main())
