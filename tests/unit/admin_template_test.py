#!/usr/bin/env python3
"""The administrative template: quenmarl.admx and en-US/quenmarl.adml parse, and offer each value the
program reads under HKLM\\Software\\Policies\\Quenmarl, as a machine policy of the right kind, with
every text and presentation it refers to present in the language file.

usage: admin_template_test.py <installer/policy folder>
"""
import re
import sys
import xml.etree.ElementTree as ET

NS = "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"
KEY = "Software\\Policies\\Quenmarl"
# The values and the element that carries each: a string (text) or a number set by the policy's
# enabled and disabled states.
VALUES = {"RulesFile": "text", "UpdateServerUrl": "text", "MetricsFolder": "text", "UpdateChecksDisabled": "enabled"}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def q(tag):
    return "{%s}%s" % (NS, tag)


folder = sys.argv[1]
admx = ET.parse(folder + "/quenmarl.admx").getroot()
adml = ET.parse(folder + "/en-US/quenmarl.adml").getroot()
check(admx.tag == q("policyDefinitions"), "admx root is %s" % admx.tag)
check(adml.tag == q("policyDefinitionResources"), "adml root is %s" % adml.tag)

target = admx.find(q("policyNamespaces") + "/" + q("target"))
check(target is not None and target.get("prefix") and target.get("namespace"), "admx has no target namespace")
categories = {c.get("name") for c in admx.iter(q("category"))}
check(categories, "admx has no category")
supported = {d.get("name") for d in admx.iter(q("definition"))}

strings = {s.get("id") for s in adml.iter(q("string"))}
presentations = {p.get("id"): p for p in adml.iter(q("presentation"))}

# Every $(string.x) and $(presentation.x) of the admx exists in the adml.
text = open(folder + "/quenmarl.admx", encoding="utf-8").read()
for kind, name in re.findall(r"\$\((string|presentation)\.([^)]+)\)", text):
    check(name in (strings if kind == "string" else presentations), "adml lacks %s %s" % (kind, name))

policies = {p.get("name"): p for p in admx.iter(q("policy"))}
for value, kind in VALUES.items():
    policy = next((p for p in policies.values()
                   if p.get("valueName") == value or any(e.get("valueName") == value for e in p.iter())), None)
    if policy is None:
        failures.append("no policy sets %s" % value)
        continue
    name = policy.get("name")
    check(policy.get("class") == "Machine", "%s: class %s" % (name, policy.get("class")))
    check(policy.get("key") == KEY, "%s: key %s" % (name, policy.get("key")))
    parent = policy.find(q("parentCategory"))
    check(parent is not None and parent.get("ref") in categories, "%s: not in a category of the file" % name)
    support = policy.find(q("supportedOn"))
    check(support is not None and support.get("ref") in supported, "%s: supportedOn unknown" % name)
    if kind == "text":
        element = next((e for e in policy.iter(q("text")) if e.get("valueName") == value), None)
        check(element is not None, "%s: %s is not a text element" % (name, value))
        presentation = presentations.get(policy.get("presentation", "").removeprefix("$(presentation.").rstrip(")"))
        check(presentation is not None and element is not None and
              any(t.get("refId") == element.get("id") for t in presentation.iter(q("textBox"))),
              "%s: no text box shows %s" % (name, value))
    else:
        on = policy.find(q("enabledValue") + "/" + q("decimal"))
        off = policy.find(q("disabledValue") + "/" + q("decimal"))
        check(on is not None and on.get("value") == "1" and off is not None and off.get("value") == "0",
              "%s: enabled must write 1 and disabled 0" % name)
check(len(policies) == len(VALUES), "policies %s, values %s" % (sorted(policies), sorted(VALUES)))

for failure in failures:
    print("FAIL:", failure)
print("%d policies checked, %d failures" % (len(policies), len(failures)))
sys.exit(1 if failures else 0)
