"""Mistakes a script writer makes, one per line with a "mistake" comment; a type checker with the
package's stubs reports each marked line and nothing else."""
import kavroqx
from kavroqx import KavroQxS

root = kavroqx.Dispatch("Kavro.QxScope.KavroQx")
devices = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")
device = devices[0]
z = root.ZDrive

z.MoveAbsolut(100)  # mistake: a misspelt method
print(z.Positon)  # mistake: a misspelt attribute
print(root.Nosepiece.Objectives[1].Nmae)  # mistake: a misspelt attribute of a collection's item
z.MoveAbsolute("100")  # mistake: a text where the stub wants a number
z.MoveRelative(Pos=10)  # mistake: arguments go by position
z.Refocus(True)  # mistake: an argument too many
device.GetStringData("")  # mistake: an argument too few
print(z.Position.Unit / 1000)  # mistake: the parameter's unit, a text, used as a number
label: str = z.Position + 1  # mistake: a parameter's arithmetic gives a number, not a text
wrong: KavroQxS.IKavroQxDevice = kavroqx.Dispatch("Kavro.QxScope.KavroQx")  # mistake: the ProgID gives another interface
print(len(z))  # mistake: the Z drive is no collection
count: str = devices.Count  # mistake: a count is a number
print(root.Nosepiece.Objectives[1].ObjectiveData.Magnificaton)  # mistake: a misspelt record field
# Last: an assignment narrows what the checker thinks the attribute holds.
z.IsMounted = 1  # mistake: a read-only attribute assigned
z.Position = "far"  # mistake: a text assigned to a position
