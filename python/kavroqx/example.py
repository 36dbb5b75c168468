"""A short tour of the microscope from Python: python3 -m kavroqx.example

Lists the devices, moves Z and waits for the move's end, reads the objectives' names and
prints the status texts that arrived. Exit status 0 when every step worked."""
import sys

import kavroqx


def main() -> int:
    try:
        devices = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")
        print(f"Devices: {len(devices)}")
        for slot, device in enumerate(devices):
            print(f"  slot {slot}: {device.Address}")
        device = devices[0]
        device.Connect()
        texts = []
        with kavroqx.Events(device, lambda name, text: texts.append(text)) as events:
            start = device.GetLongData("", "29AB")
            target = 20000 if start != 20000 else 0
            print(f"Moving Z from {start} to {target}")
            # wait() answers with an event after the call, or after a mark: the move's page may
            # come before the move returns, so the mark is taken before it.
            mark = events.mark()
            device.SendStringData("", f"21AB,{target},1,1", "")  # returns at the move's end
            update = events.wait(lambda text: text.startswith("STATUS UPDATE"), timeout=30, since=mark)
            print(f"Z is at {device.GetLongData('', '29AB')}; "
                  f"{'a status page arrived' if update else 'no status page arrived'}")
        root = kavroqx.Dispatch("Kavro.QxScope.KavroQx")
        names = [objective.Name for objective in root.Nosepiece.Objectives]
        print("Objectives: " + ", ".join(names))
        print(f"Status texts received: {len(texts)}")
        for text in texts[:5]:
            print(f"  {text}")
        if not texts:
            print("Status texts: failed: none arrived after the move")
            return 1
    except kavroqx.Error as e:
        print(f"failed: {e}")
        return 1
    print("The Python run worked.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
