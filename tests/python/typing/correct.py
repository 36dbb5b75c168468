"""A correct script: a type checker with the package's stubs finds nothing in it."""
import kavroqx
from kavroqx import KavroQx, KavroQxS


def main() -> None:
    devices = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")
    device: KavroQxS.IKavroQxDevice = devices[0]
    device.Connect()
    addresses = [d.Address for d in devices] + [d.Address for d in devices[0:1]]
    text: str = device.GetStringData("", "29AB")
    status: KavroQxS.EnumStatus = device.GetStatusData("", "STS:01-18")
    print(len(devices), addresses, text, status)

    root = kavroqx.Dispatch("Kavro.QxScope.KavroQx.1")
    z: KavroQx.IZDrive = root.ZDrive
    start = int(z.Position)
    z.MoveAbsolute(start + 100)
    z.MoveRelative(z.Position - start)
    z.Position = 0
    z.Position = z.Position
    z.Speed = KavroQx.EnumSpeed.Speed3
    limits: tuple[float, float] = (float(z.LowerLimit), float(z.UpperLimit))
    microns: float = z.Position / 10 + 0.5
    mounted: bool = z.IsMounted.Value == KavroQx.EnumStatus.StatusTrue
    print(limits, microns, mounted, z.Position.Unit, repr(z))
    for objective in root.Nosepiece.Objectives:
        print(objective.Name)
    position: kavroqx.Parameter[int] = root.Nosepiece.Position
    print(position.Value + 1, root.Nosepiece.Position > 2)
    late = kavroqx.Dispatch("Some.Other.Class")
    print(late.Anything)
    with kavroqx.Events(device, lambda name, text: None) as events:
        events.wait(lambda text: text.startswith("STATUS"), timeout=1.0)


if __name__ == "__main__":
    main()
