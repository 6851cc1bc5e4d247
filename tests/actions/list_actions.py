"""Lists the actions of a movie's DoAction tags and DefineButton2 conditions
as an independent parser reads them: one line per action, its name and its
parameters. Doubles are shown as the format stores them (high half first),
ints as signed values."""
import struct
import sys

from yaswfp import swfparser


def params(a):
    n = a.name
    if n == "ActionPush":
        t = a.Type
        if t == 0:
            return "string %s" % a.String
        if t == 1:
            return "float %g" % a.Float
        if t == 2:
            return "null"
        if t == 4:
            return "register %d" % a.RegisterNumber
        if t == 5:
            return "bool %d" % a.Boolean
        if t == 6:
            raw = struct.pack("<d", a.Double)
            return "double %g" % struct.unpack("<d", raw[4:] + raw[:4])[0]
        if t == 7:
            return "int %d" % struct.unpack("<i", struct.pack("<I", a.Integer))[0]
        if t == 8:
            return "lookup %d" % a.Constant8
        if t == 9:
            return "lookup16 %d" % a.Constant16
    if n == "ActionConstantPool":
        return " ".join([str(a.Count)] + a.ConstantPool)
    if n == "ActionGetURL":
        return "%s %s" % (a.UrlString, a.TargetString)
    if n == "ActionIf":
        return str(a.BranchOffset)
    if n == "ActionDefineFunction":
        names = [getattr(a, "param%d" % i) for i in range(1, a.NumParams + 1)]
        return " ".join([a.FunctionName] + names + [str(a.CodeSize)])
    if hasattr(a, "raw_payload"):
        return "raw " + a.raw_payload.hex()
    return ""


def show(actions):
    for a in actions:
        print((a.name + " " + params(a)).rstrip())


movie = swfparser.parsefile(sys.argv[1])
for tag in movie.tags:
    if tag.name == "DoAction":
        print("DoAction")
        show(tag.Actions)
    elif tag.name == "DefineButton2":
        print("DefineButton2 %d" % tag.ButtonId)
        for c in tag.Actions:
            print("condition idle-to-over-up %d over-down-to-over-up %d" % (c.CondIdleToOverUp, c.CondOverDownToOverUp))
            show(c.Actions)
