// The communications subset of serial ports: settings, time-outs, queues and modem lines.
#pragma once

#include "platform/base/types.h"

#define EV_RXCHAR 0x0001u
#define PURGE_TXABORT 0x0001u
#define PURGE_RXABORT 0x0002u
#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u
#define SETDTR 5u
#define CLRDTR 6u
#define MAXDWORD 0xFFFFFFFFu

#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define ONESTOPBIT 0
#define TWOSTOPBITS 2
#define DTR_CONTROL_DISABLE 0
#define DTR_CONTROL_ENABLE 1
#define DTR_CONTROL_HANDSHAKE 2
#define RTS_CONTROL_DISABLE 0
#define RTS_CONTROL_ENABLE 1
#define RTS_CONTROL_HANDSHAKE 2

struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

struct COMSTAT {
    DWORD fFlags;
    DWORD cbInQue;
    DWORD cbOutQue;
};

extern "C" {
KP_API BOOL SetCommMask(HANDLE file, DWORD mask);
// The terminal driver sizes its own queues: accepted and ignored.
KP_API BOOL SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue);
KP_API BOOL PurgeComm(HANDLE file, DWORD flags);
KP_API BOOL SetCommTimeouts(HANDLE file, const COMMTIMEOUTS* timeouts);
KP_API BOOL GetCommState(HANDLE file, DCB* dcb);
// Baud rates the terminal driver does not know fail with ERROR_INVALID_PARAMETER.
// DSR/DTR handshaking has no terminal counterpart and is kept but not enforced.
KP_API BOOL SetCommState(HANDLE file, const DCB* dcb);
KP_API BOOL EscapeCommFunction(HANDLE file, DWORD function);
// No line errors are reported; `stat` gets the bytes waiting in each direction.
KP_API BOOL ClearCommError(HANDLE file, DWORD* errors, COMSTAT* stat);
}
