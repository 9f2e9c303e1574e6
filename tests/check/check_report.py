#!/usr/bin/env python3
"""The checks of test_report.sh on a checker's report folder, one command each; exit code 0 when
the check holds, 1 with the reasons when it does not.

  check_report.py validate SCHEMA JSON         JSON against a JSON Schema (draft 2020-12)
  check_report.py broken SCHEMA JSON           each of a set of writer faults, made in a copy of
                                               JSON, is refused by SCHEMA
  check_report.py agree DIR EXIT_CODE VERSION PROGRAM
                                               DIR/report.json against DIR/report.md, the exit
                                               code, the project version and the folder's files
  check_report.py gradescope RESULTS DIR POINTS
                                               the adapter's results.json against DIR/report.md
                                               and the marks by behaviour of DIR/report.json
  check_report.py html DIR                     DIR/report.html: offline, ordered, complete, escaped
  check_report.py pictures SHOT DIR NAME...    the three pictures of each NAME, pixel for pixel
                                               and side by side, in the screenshot SHOT
"""
import copy
import html.parser
import json
import os
import re
import subprocess
import sys

import jsonschema

MD_VERDICT = {"matches": "matches", "differs": "differs", "did not finish": "unfinished",
              "could not be run": "not_run"}
RANK = {"differs": 0, "unfinished": 1, "not_run": 1, "matches": 2}
KINDS = ("expected", "program", "difference")


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def md_rows(folder):
    """(name, input, verdict, details, pictures) of each row of report.md, in order."""
    rows = []
    with open(os.path.join(folder, "report.md"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^\| ([a-z0-9_]+) \|", line)
            if not m or line.startswith("| Scenario |"):
                continue
            cells = [c.strip() for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]]
            verdict = cells[2].strip("*")
            rows.append((cells[0], cells[1].replace("\\|", "|"), MD_VERDICT[verdict],
                         cells[3], cells[4]))
    return rows


def errors_of(schema, document):
    validator = jsonschema.Draft202012Validator(schema)
    return ["%s: %s" % ("/".join(str(p) for p in e.absolute_path) or "(top)", e.message)
            for e in validator.iter_errors(document)]


def validate(schema_path, json_path):
    schema = load(schema_path)
    jsonschema.Draft202012Validator.check_schema(schema)
    return errors_of(schema, load(json_path))


def broken(schema_path, json_path):
    """Faults a writer could make; the schema must refuse every one."""
    schema = load(schema_path)
    report = load(json_path)
    faults = []
    if "results" in report:  # a report.json
        first = report["results"][0]
        differing = next((r for r in report["results"] if r["verdict"] != "matches"), first)
        faults = [
            ("no passed", lambda r: r["results"][0].pop("passed")),
            ("no description", lambda r: r["results"][0].pop("description")),
            ("a verdict word of its own", lambda r: r["results"][0].update(verdict="fine")),
            ("time_ms as text", lambda r: r["results"][0].update(time_ms=str(first["time_ms"]))),
            ("passed for a differing check",
             lambda r: r["results"][report["results"].index(differing)].update(passed=True)),
            ("no cause for a differing check",
             lambda r: r["results"][report["results"].index(differing)].update(cause=None)),
            ("a picture with a path", lambda r: r["results"][0].update(
                pictures={k: "/tmp/" + k + ".png" for k in KINDS})),
            ("no checker version", lambda r: r["checker"].pop("version")),
            ("a seed that is no number", lambda r: r.update(seed="1")),
            ("an exit code that says otherwise than the verdict",
             lambda r: r.update(exit_code=(r["exit_code"] + 1) % 3)),
            ("a field of its own", lambda r: r.update(grade=1)),
            ("no marks by behaviour", lambda r: r.pop("rubric")),
            ("a total as text", lambda r: r["rubric"].update(points=str(r["rubric"]["points"]))),
            ("a charge word of its own",
             lambda r: r["rubric"]["behaviours"][0]["checks"][0].update(charge="blamed")),
            ("a matching check that costs", lambda r: next(
                line for b in r["rubric"]["behaviours"] for line in b["checks"]
                if line["verdict"] == "matches").update(charge="costs")),
        ]
    else:  # a Gradescope results.json
        faults = [
            ("a status word of its own", lambda r: r["tests"][0].update(status="ok")),
            ("a misspelt field", lambda r: r["tests"][0].update(max_points=1)),
            ("a score as text", lambda r: r.update(score=str(r["score"]))),
            ("a visibility of its own", lambda r: r.update(visibility="students")),
            ("no score anywhere", lambda r: [r.pop("score")] + [t.pop("score") for t in r["tests"]]),
        ]
    if not errors_of(schema, report):
        missed = []
        for name, fault in faults:
            bad = copy.deepcopy(report)
            fault(bad)
            if not errors_of(schema, bad):
                missed.append("the schema takes a report with " + name)
        return missed
    return ["the unbroken document does not validate, so the faults show nothing"]


def agree(folder, exit_code, version, program):
    report = load(os.path.join(folder, "report.json"))
    rows = md_rows(folder)
    problems = []

    def want(condition, text):
        if not condition:
            problems.append(text)

    want(report["exit_code"] == int(exit_code),
         "exit_code %s, the process exited with %s" % (report["exit_code"], exit_code))
    want(report["verdict"] == {0: "matches", 1: "differs", 2: "not_run"}[int(exit_code)],
         "verdict %s for exit code %s" % (report["verdict"], exit_code))
    want(report["checker"]["version"] == version,
         "checker version %s, the project's is %s" % (report["checker"]["version"], version))
    want(report["program"] == program, "program %r, given %r" % (report["program"], program))
    want(report["name"] == os.path.basename(program), "name %r" % report["name"])
    results = report["results"]
    want([r["name"] for r in results] == [row[0] for row in rows],
         "results %s, report.md %s" % ([r["name"] for r in results], [row[0] for row in rows]))
    total = 0
    for r, row in zip(results, rows):
        name = r["name"]
        total += r["time_ms"]
        want(r["verdict"] == row[2], "%s: verdict %s, report.md %s" % (name, r["verdict"], row[2]))
        want(r["passed"] == {"matches": True, "differs": False, "unfinished": False,
                             "not_run": None}[row[2]], "%s: passed %s" % (name, r["passed"]))
        want((r["cause"] is None) == (row[2] == "matches"), "%s: cause %s" % (name, r["cause"]))
        want(row[3].startswith(r["message"].replace("|", "\\|").replace("\n", " ")),
             "%s: message %r, report.md %r" % (name, r["message"], row[3]))
        want(r["description"][:1].isupper() and r["description"].endswith("."),
             "%s: description %r is no sentence" % (name, r["description"]))
        want(len(r["steps"]) > 0 or row[2] == "not_run", "%s: no steps" % name)
        linked = re.findall(r"\(([^()]*\.png)\)", row[4])
        pictures = [r["pictures"][k] for k in KINDS] if r["pictures"] else []
        want(pictures == linked, "%s: pictures %s, report.md links %s" % (name, pictures, linked))
        for p in pictures:
            want(os.path.isfile(os.path.join(folder, p)), "%s: %s is not in the folder" % (name, p))
        # A sequence's input in report.md is "why: 1. step; 2. step; ...", from the same steps.
        if name.startswith(("seq_", "walk_")):
            numbered = "; ".join("%d. %s" % (i + 1, s) for i, s in enumerate(r["steps"]))
            want(row[1].endswith(": " + numbered),
                 "%s: steps %s, report.md %r" % (name, r["steps"], row[1]))
        # A sequence that differs names its step: "step K of N (that step)".
        m = re.match(r"step (\d+) of (\d+) \(", r["message"])
        if m:
            k, n = int(m.group(1)), int(m.group(2))
            want(n == len(r["steps"]) and r["message"][m.end():].startswith(r["steps"][k - 1] + ")"),
                 "%s: the message names step %d of %d, the steps are %s" % (name, k, n, r["steps"]))
    want(total <= report["duration_ms"], "the checks took %d ms, the run %d" % (total,
                                                                                report["duration_ms"]))
    return problems + marks(folder)


def rubric_lines(folder):
    """Each (behaviour, line) of report.json's marks, and report.md's verdict by check."""
    rubric = load(os.path.join(folder, "report.json"))["rubric"]
    verdicts = {row[0]: row[2] for row in md_rows(folder)}
    return rubric, verdicts


def marks(folder):
    """What the marks must be, from report.md's verdicts and the lines' charges alone: a
    behaviour without a line that costs earns its weight; each differing check is charged once."""
    rubric, verdicts = rubric_lines(folder)
    problems, charged = [], {}
    for b in rubric["behaviours"]:
        for line in b["checks"]:
            if verdicts.get(line["name"]) != line["verdict"]:
                problems.append("%s: %s %s, report.md %s" % (b["id"], line["name"], line["verdict"],
                                                          verdicts.get(line["name"])))
            if line["charge"] in ("costs", "follows") and line["verdict"] == "differs":
                charged[line["name"]] = charged.get(line["name"], 0) + 1
        earned = not any(line["charge"] == "costs" for line in b["checks"])
        if b["scored"] and b["points"] != (b["weight"] if earned else 0):
            problems.append("%s: %s points of %s, its lines say %s" % (
                b["id"], b["points"], b["weight"], b["weight"] if earned else 0))
    for name, verdict in verdicts.items():
        if verdict == "differs" and name not in rubric["unlisted"] and charged.get(name) != 1:
            problems.append("%s differs and is charged %d times" % (name, charged.get(name, 0)))
    total = sum(b["points"] for b in rubric["behaviours"] if b["scored"])
    if rubric["points"] != total:
        problems.append("total %s, the behaviours' points sum to %s" % (rubric["points"], total))
    with open(os.path.join(folder, "report.md"), encoding="utf-8") as f:
        m = re.search(r"^Total: ([0-9.]+) of ([0-9.]+) points\.$", f.read(), re.M)
    if not m or (float(m.group(1)), float(m.group(2))) != (rubric["points"], rubric["out_of"]):
        problems.append("report.md's total %s, report.json %s of %s" % (
            m and m.group(0), rubric["points"], rubric["out_of"]))
    return problems


def gradescope(results_path, folder, points):
    results = load(results_path)
    points = float(points)
    report = load(os.path.join(folder, "report.json"))
    messages = {r["name"]: r["message"] for r in report["results"]}
    rubric = report["rubric"]
    scored = [b for b in rubric["behaviours"] if b["scored"]]
    problems = marks(folder)
    tests = results["tests"]
    if [(t["name"], t["tags"]) for t in tests] != [(b["title"], [b["id"]]) for b in scored]:
        problems.append("tests %s, the scored behaviours %s" % ([t["name"] for t in tests],
                                                               [b["title"] for b in scored]))
    for t, b in zip(tests, scored):
        earned = not any(line["charge"] == "costs" for line in b["checks"])
        worth = b["weight"] * points
        if (t["score"], t["max_score"], t["status"]) != (worth if earned else 0, worth,
                                                          "passed" if earned else "failed"):
            problems.append("%s: score %s of %s, %s" % (b["id"], t["score"], t["max_score"],
                                                        t["status"]))
        for line in b["checks"]:
            if line["charge"] == "costs" and messages.get(line["name"], "") not in t["output"]:
                problems.append("%s: the output does not carry %s's message" % (b["id"],
                                                                              line["name"]))
    if results["score"] != rubric["points"] * points:
        problems.append("score %s, report.json's marks %s of %s points each" % (
            results["score"], rubric["points"], points))
    return problems


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.sections, self.h1, self.in_h1 = [], [], "", False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.append((tag, a))
        if tag == "section":
            self.sections.append({"id": a.get("id"), "verdict": a.get("data-verdict"), "img": []})
        if tag == "img" and self.sections:
            self.sections[-1]["img"].append(a.get("src"))
        if tag == "h1":
            self.in_h1 = True

    def handle_endtag(self, tag):
        if tag == "h1":
            self.in_h1 = False

    def handle_data(self, data):
        if self.in_h1:
            self.h1 += data


def page(folder):
    report = load(os.path.join(folder, "report.json"))
    p = Page()
    with open(os.path.join(folder, "report.html"), encoding="utf-8") as f:
        p.feed(f.read())
    problems = []
    names = {"script", "iframe", "object", "embed", "link"}
    for tag, a in p.tags:
        if tag in names:
            problems.append("a <%s> element: the page must need nothing but itself" % tag)
        for key in ("src", "href"):
            if key in a and (":" in a[key] or a[key].startswith("/")):
                problems.append("<%s %s=%r> reaches outside the folder" % (tag, key, a[key]))
        if tag == "img" and not os.path.isfile(os.path.join(folder, a.get("src", ""))):
            problems.append("<img src=%r>: no such file in the folder" % a.get("src"))
    by_name = {r["name"]: r for r in report["results"]}
    if sorted(s["id"] for s in p.sections) != sorted(by_name):
        problems.append("sections %s, results %s" % ([s["id"] for s in p.sections], list(by_name)))
    ranks = [RANK[s["verdict"]] for s in p.sections]
    if ranks != sorted(ranks):
        problems.append("the order of the sections is %s: differing ones first, matching last" %
                        [s["verdict"] for s in p.sections])
    for s in p.sections:
        r = by_name.get(s["id"])
        if r and s["verdict"] != r["verdict"]:
            problems.append("%s: verdict %s, report.json %s" % (s["id"], s["verdict"], r["verdict"]))
        if r and s["img"] != ([r["pictures"][k] for k in KINDS] if r["pictures"] else []):
            problems.append("%s: pictures %s" % (s["id"], s["img"]))
    # The program's name is text in the heading, whatever characters it has.
    if report["name"] not in p.h1:
        problems.append("the heading %r does not show the name %r" % (p.h1, report["name"]))
    return problems


def ppm(path):
    """(width, height, rows of RGB bytes) of any picture ImageMagick reads."""
    data = subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "ppm:-"],
                          check=True, capture_output=True, timeout=60).stdout
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    w, h = int(m.group(1)), int(m.group(2))
    body = data[m.end():]
    return w, h, [body[y * w * 3:(y + 1) * w * 3] for y in range(h)]


def find(shot, picture):
    """Where picture shows pixel for pixel in shot, as (x, y), or None."""
    sw, sh, srows = shot
    pw, ph, prows = picture
    first = prows[0]
    for y in range(sh - ph + 1):
        start = srows[y].find(first)
        while start >= 0:
            if start % 3 == 0 and all(srows[y + j][start:start + pw * 3] == prows[j]
                                      for j in range(ph)):
                return start // 3, y
            start = srows[y].find(first, start + 1)
    return None


def pictures(shot_path, folder, names):
    shot = ppm(shot_path)
    problems = []
    for name in names:
        places = []
        for kind in KINDS:
            where = find(shot, ppm(os.path.join(folder, "%s-%s.png" % (name, kind))))
            if where is None:
                problems.append("%s: the %s picture does not show in the screenshot" % (name, kind))
            places.append(where)
        if None not in places:
            ys = {y for _, y in places}
            xs = [x for x, _ in places]
            if len(ys) != 1 or xs != sorted(xs):
                problems.append("%s: the pictures are not side by side, expected, program, "
                                "difference: %s" % (name, places))
            else:
                print("    %s: expected, program and difference at %s" % (name, places))
    return problems


def main():
    command, args = sys.argv[1], sys.argv[2:]
    problems = {"validate": validate, "broken": broken, "agree": agree, "gradescope": gradescope,
                "html": page}[command](*args) if command != "pictures" else \
        pictures(args[0], args[1], args[2:])
    for p in problems[:20]:
        print("    " + p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
