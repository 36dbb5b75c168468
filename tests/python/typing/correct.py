"""A correct script: a type checker with the package's stubs finds nothing in it, and it runs."""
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

    root = kavroqx.connect()
    same: KavroQx.IKavroQx = kavroqx.Dispatch("Kavro.QxScope.KavroQx.1")
    z: KavroQx.IZDrive = root.ZDrive
    start = int(z.Position)
    z.MoveAbsolute(start + 100)
    z.MoveRelative(z.Position - start)
    z.Position = 0
    z.Position = int(z.Position)
    z.Speed = KavroQx.EnumSpeed.Speed3
    limits: tuple[float, float] = (float(z.LowerLimit), float(z.UpperLimit))
    microns: float = z.Position / 10 + 0.5
    mounted: bool = z.IsMounted.Value == KavroQx.EnumStatus.StatusTrue
    print(limits, microns, mounted, z.Position.Unit, repr(z))
    for objective in root.Nosepiece.Objectives:
        print(objective.Name)
    print(root.Nosepiece.Objectives[-1].Name, [o.Name for o in root.Nosepiece.Objectives[1:3]], same == root)
    print(-z.Position + abs(z.Position), round(z.Position), f"{z.Position:>8}")
    try:
        root.Nosepiece.Objectives[99]
    except IndexError as e:
        print(e)
    except kavroqx.Error as e:
        print(hex(e.hresult & 0xFFFFFFFF), e.description, e.source, e.hresult == KavroQx.EnumQxScopeError.QXSCOPE_ERROR_INVALIDARG)
    device.Overlapped = 1
    z.MoveRelative(100)
    done: int = device.WaitForDevice(100)
    device.Overlapped = 0
    print(done)
    data: KavroQx.ObjectiveData = root.Nosepiece.Objectives[1].ObjectiveData
    print(data.ProductCode, data.Magnification * 2, data.NumericalAperture, KavroQx.ElementData(1, "slot"))
    position: kavroqx.Parameter[int] = root.Nosepiece.Position
    print(position.Value + 1, root.Nosepiece.Position > 2)
    late = kavroqx.Dispatch(kavroqx.DEVICES_PROGID)  # not a literal: every member late-bound
    print(late.Count)
    with kavroqx.Events(device, lambda name, text: None) as events:
        mark: int = events.mark()
        events.wait(lambda text: text.startswith("STATUS"), timeout=1.0, since=mark)


if __name__ == "__main__":
    main()
