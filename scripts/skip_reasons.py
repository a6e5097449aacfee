"""Names each skipped test of a CTest JUnit report with the reason it gave.

    /usr/bin/python3 scripts/skip_reasons.py REPORT.xml

One line a skipped test: "NAME (REASON)". The reason is the text after a
script's "SKIP: " line, or the message GoogleTest prints after "Skipped".
"""
import sys
import xml.etree.ElementTree as ET


def reason(output):
    lines = [line.strip() for line in output.splitlines()]
    for i, line in enumerate(lines):
        if line.startswith("SKIP: "):
            return line[len("SKIP: "):]
        if line.endswith(": Skipped") and i + 1 < len(lines) and lines[i + 1]:
            return lines[i + 1]
    return "no reason given"


def main():
    root = ET.parse(sys.argv[1]).getroot()
    for case in root.iter("testcase"):
        if case.get("status") == "notrun" and case.find("skipped") is not None:
            print(f"{case.get('name')} ({reason(case.findtext('system-out') or '')})")


main()
