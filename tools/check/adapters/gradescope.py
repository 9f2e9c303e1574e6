#!/usr/bin/env python3
"""Turns a fraktale-check report.json into Gradescope's autograder results.json.

    gradescope.py REPORT_JSON [--out RESULTS_JSON] [--points N] [--visibility V]

Each behaviour of the checker's rubric (report.json's "rubric") becomes one Gradescope test worth
its weight times N (default 1): all of it when none of its checks costs it, none else; a mistake
costs one behaviour, however many checks show it. The student sees, per test, each of its checks:
its verdict, what it was charged to, the checker's message and where to look. A report without a
rubric (an older checker's) gives one test per check, worth N. In an autograder's run_autograder:

    fraktale-check /autograder/submission/viewer --out /autograder/results/check
    gradescope.py /autograder/results/check/report.json --out /autograder/results/results.json

Python 3 and its standard library only. Exit code 0, or 2 with a message for a report it cannot
read.
"""
import argparse
import json
import sys

REPORT_SCHEMA = "fraktale-check-report/1"
VISIBILITIES = ("visible", "hidden", "after_due_date", "after_published")
COUNTED = {"matches": "match", "differs": "differ", "unfinished": "did not finish",
           "not_run": "could not be run"}
VERDICT_SHOWN = {
    "matches": "matches",
    "differs": "differs",
    "unfinished": "did not finish",
    "not_run": "could not be run",
}


def number(value):
    return str(int(value)) if float(value).is_integer() else str(value)


def fail(message):
    print("gradescope.py: " + message, file=sys.stderr)
    sys.exit(2)


def test_output(result):
    lines = [result["description"], ""]
    if result["steps"]:
        lines.append("Steps:")
        lines += ["  %d. %s" % (i + 1, s) for i, s in enumerate(result["steps"])]
        lines.append("")
    lines.append("Verdict: " + VERDICT_SHOWN.get(result["verdict"], result["verdict"]))
    if result["message"]:
        lines.append(result["message"])
    if result["cause"]:
        lines.append(result["cause"]["help"])
    pictures = result["pictures"]
    if pictures:
        lines.append("Pictures: %s, %s, %s" % (pictures["expected"], pictures["program"],
                                              pictures["difference"]))
    return "\n".join(lines)


def behaviour_output(behaviour, results):
    lines = []
    if not behaviour["scored"]:
        lines.append("Not checked: none of its checks ran.")
    for line in behaviour["checks"]:
        lines.append("%s: %s%s" % (line["name"], VERDICT_SHOWN.get(line["verdict"], line["verdict"]),
                                   (" (" + line["note"] + ")") if line["note"] else ""))
        result = results.get(line["name"])
        if result and line["charge"] == "costs":
            lines += ["  " + text for text in test_output(result).split("\n") if text]
    return "\n".join(lines)


def behaviour_tests(report, points, visibility):
    results = {r["name"]: r for r in report["results"]}
    tests = []
    for behaviour in report["rubric"]["behaviours"]:
        if not behaviour["scored"]:
            continue
        weight = behaviour["weight"] * points
        earned = behaviour["points"] == behaviour["weight"]
        tests.append({
            "name": behaviour["title"],
            "tags": [behaviour["id"]],
            "score": weight if earned else 0,
            "max_score": weight,
            "status": "passed" if earned else "failed",
            "output": behaviour_output(behaviour, results),
            "visibility": visibility,
        })
    return tests


def check_tests(report, points, visibility):
    tests = []
    for result in report["results"]:
        passed = result["passed"] is True
        tests.append({
            "name": result["name"],
            "score": points if passed else 0,
            "max_score": points,
            "status": "passed" if passed else "failed",
            "output": test_output(result),
            "visibility": visibility,
        })
    return tests


def results_of(report, points, visibility):
    by_rubric = isinstance(report.get("rubric"), dict)
    tests = (behaviour_tests if by_rubric else check_tests)(report, points, visibility)
    score = sum(t["score"] for t in tests)
    counts = {}
    for result in report["results"]:
        counts[result["verdict"]] = counts.get(result["verdict"], 0) + 1
    summary = "%s: %s (%s). fraktale-check %s, seed %d, %d random walks." % (
        report["name"], VERDICT_SHOWN.get(report["verdict"], report["verdict"]),
        ", ".join("%d %s" % (n, COUNTED.get(v, v)) for v, n in sorted(counts.items())),
        report["checker"]["version"], report["seed"], report["walks"])
    if by_rubric:
        summary += " Marked by behaviour (%s): %s of %s." % (
            report["rubric"]["file"], number(report["rubric"]["points"]),
            number(report["rubric"]["out_of"]))
    return {
        "score": score,
        "execution_time": round(report["duration_ms"] / 1000.0, 1),
        "output": summary,
        "visibility": visibility,
        "stdout_visibility": "hidden",
        "extra_data": {"checker": report["checker"], "exit_code": report["exit_code"]},
        "tests": tests,
    }


def main():
    parser = argparse.ArgumentParser(description="fraktale-check report.json to Gradescope's "
                                                 "results.json")
    parser.add_argument("report")
    parser.add_argument("--out", default="-", help="results.json to write (default: stdout)")
    parser.add_argument("--points", type=float, default=1.0, help="points per unit of a behaviour's weight (per check without a rubric; "
                             "default 1)")
    parser.add_argument("--visibility", choices=VISIBILITIES, default="visible")
    args = parser.parse_args()
    if args.points <= 0:
        fail("--points must be more than 0")
    try:
        with open(args.report, encoding="utf-8") as f:
            report = json.load(f)
    except (OSError, ValueError) as e:
        fail("cannot read %s: %s" % (args.report, e))
    if not isinstance(report, dict) or report.get("schema") != REPORT_SCHEMA:
        fail("%s is no %s report" % (args.report, REPORT_SCHEMA))
    try:
        results = results_of(report, int(args.points) if args.points.is_integer() else args.points,
                             args.visibility)
    except (KeyError, TypeError) as e:
        fail("%s is incomplete: %s" % (args.report, e))
    text = json.dumps(results, indent=2, ensure_ascii=False) + "\n"
    if args.out == "-":
        sys.stdout.write(text)
    else:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
