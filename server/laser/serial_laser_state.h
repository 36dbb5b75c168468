// The serial text laser link's state on one microscope device, kept by its serial laser feature
// (serial_laser_feature.h) and handed to the link that sends.
#pragma once

namespace qxs {

struct SerialLaserState {
    // The serial port whose reply lines the device's next reply read takes in place of the
    // controller's (an overlapped laser send); -1: none.
    int replyPort = -1;
    // The lines of that port's reply still to come.
    int linesDue = 0;
    // How long a laser send waits for its lines.
    int timeoutMs = 5000;
};

// An overlapped send to `port`: one more line for the next read to take when the port's lines
// were already due, else this one alone.
void AwaitSerialLine(SerialLaserState& lines, int port);

}  // namespace qxs
